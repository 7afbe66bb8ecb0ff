// The window's sync page against a real Radicale, with the password in a real Secret
// Service: an account set up through the page (discovery, the certificate's fingerprint
// accepted, a book chosen), a sync with its summary, and what the user is told when the
// certificate is refused, the address is plain http or the server is gone.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <optional>

#include "AccountService.h"
#include "AccountSettings.h"
#include "DavAnswers.h"
#include "ExchangeWindow.h"
#include "MessageBoxRecorder.h"
#include "SecretStore.h"
#include "SyncFixture.h"
#include "SyncPage.h"
#include "SyncTestCase.h"
#include "TestDatabase.h"
#include "WindowsPath.h"

using namespace corvilo::exchange;
using namespace corvilo::test;

namespace {

QString dataFile() {
    return corvilo::platform::WindowsPath::toNative(QStringLiteral("C:\\Corvilo\\Data\\data.mdb"));
}

QString grouped(const QString& hex) {
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2) pairs.append(hex.mid(i, 2).toUpper());
    return pairs.join(u':');
}

}  // namespace

class tst_SyncPage : public SyncTestCase {
    Q_OBJECT

    std::optional<MessageBoxRecorder> messages_;

    QString settingsText() const {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("corvilo"),
                           QStringLiteral("CorviloExchange"));
        QFile file(settings.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void init() {
        SyncTestCase::init();
        messages_.emplace(MessageBoxRecorder::Questions::AnsweredYes);
        QFile::remove(dataFile());
        QDir().mkpath(QFileInfo(dataFile()).path());
        TestDatabase::create(
            dataFile(), {TestDatabase::Row{
                            QStringLiteral("陳大文"), {}, {}, {}, {}, QStringLiteral("02-1234")}});
        for (const QString& name : corvilo::sync::AccountSettings().names())
            QVERIFY(corvilo::sync::AccountSettings().remove(name));
    }
    void cleanup() {
        messages_.reset();
        SyncTestCase::cleanup();
    }

    void setUpAnAccountAndSync() {
        ExchangeWindow window;
        auto* page = window.findChild<SyncPage*>();
        QVERIFY(page);
        QCOMPARE(window.pages()->tabText(window.pages()->indexOf(page)),
                 QStringLiteral("同步(&S)"));
        window.pages()->setCurrentWidget(page);
        QVERIFY(fixture_->putCard(QStringLiteral("remote.vcf"),
                                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:remote\r\nFN:林小美\r\n"
                                  "N:林;小美;;;\r\nTEL:0912-345678\r\nEND:VCARD\r\n"));

        page->setServer(fixture_->server().baseUrl().toString(), QStringLiteral("alice"),
                        QStringLiteral("wonder"), QStringLiteral("home"));
        QVERIFY(page->findBooks());
        // The self-signed certificate was shown by its fingerprint and accepted.
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kQuestionDefaultNo);
        QVERIFY(messages_->requests()[0].text.contains(
            grouped(fixture_->server().certificateFingerprint())));
        QCOMPARE(page->bookChoices().size(), 1);
        QVERIFY(page->bookChoices()[0].contains(fixture_->book().path()));

        messages_->clear();
        QVERIFY(page->saveAccount());
        QCOMPARE(page->accountNames(), QStringList{QStringLiteral("home")});
        const auto saved = corvilo::sync::AccountSettings().find(QStringLiteral("home"));
        QVERIFY(saved);
        QCOMPARE(saved->book, fixture_->book());
        QCOMPARE(saved->fingerprint, fixture_->server().certificateFingerprint());
        QCOMPARE(corvilo::platform::SecretStore::lookup(QStringLiteral("home")).value_or(QString()),
                 QStringLiteral("wonder"));
        QVERIFY(!settingsText().isEmpty());
        QVERIFY(!settingsText().contains(QStringLiteral("wonder")));

        messages_->clear();
        const QString summary = page->syncNow();
        QVERIFY2(summary.startsWith(QStringLiteral("同步完成：\n上傳 1 筆，下載 1 筆\n刪除 0 筆")),
                 qPrintable(summary));
        QVERIFY(summary.contains(QStringLiteral("沒有衝突")));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("summary"))->text(), summary);
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kInformation);
        QCOMPARE(messages_->requests()[0].text, summary);
        QCOMPARE(SyncFixture::contents(dataFile()).size(), 2);
        QCOMPARE(SyncFixture::contents(dataFile()).filter(QStringLiteral("林小美")).size(), 1);
        QCOMPARE(fixture_->serverCards().filter(QStringLiteral("陳大文")).size(), 1);

        const QString shot = qEnvironmentVariable("CORVILO_SYNC_PAGE_SHOT");
        if (!shot.isEmpty()) QVERIFY(window.grab().save(shot));

        // The server gone: the failure in a critical box, in our words.
        fixture_->server().stop();
        messages_->clear();
        const QString failed = page->syncNow();
        QVERIFY2(failed.startsWith(QStringLiteral("同步失敗：無法連線到伺服器")),
                 qPrintable(failed));
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kCritical);
        QCOMPARE(SyncFixture::contents(dataFile()).size(), 2);
    }

    // A sync that would delete every linked contact here asks first; refused, it changes
    // nothing.
    void massDeleteAsksFirst_data() {
        QTest::addColumn<bool>("agreed");
        QTest::newRow("agreed") << true;
        QTest::newRow("refused") << false;
    }
    void massDeleteAsksFirst() {
        QFETCH(bool, agreed);
        corvilo::sync::SyncAccount account;
        account.name = QStringLiteral("home");
        account.server = fixture_->server().baseUrl();
        account.user = QStringLiteral("alice");
        account.book = fixture_->book();
        account.fingerprint = fixture_->server().certificateFingerprint();
        QVERIFY(corvilo::sync::AccountService::add(account, QStringLiteral("wonder")));
        ExchangeWindow window;
        auto* page = window.findChild<SyncPage*>();
        QVERIFY(page);
        QVERIFY(page->syncNow().startsWith(QStringLiteral("同步完成：\n上傳 1 筆")));
        fixture_->emptyBook();
        messages_->clear();
        messages_->setNextAnswer(agreed ? corvilo::platform::kAnswerYes
                                        : corvilo::platform::kAnswerNo);
        const QString summary = page->syncNow();
        QVERIFY(!messages_->requests().empty());
        const corvilo::platform::MessageRequest& question = messages_->requests()[0];
        QCOMPARE(question.style, MessageBoxRecorder::kQuestionDefaultNo);
        QVERIFY2(question.text.contains(QStringLiteral("1 位")), qPrintable(question.text));
        QVERIFY(question.text.contains(QStringLiteral("確定要在本機刪除")));
        QCOMPARE(SyncFixture::contents(dataFile()).size(), agreed ? 0 : 1);
        QVERIFY2(summary.startsWith(
                     agreed ? QStringLiteral("同步完成：\n上傳 0 筆，下載 0 筆\n刪除 1 筆")
                            : QStringLiteral("同步失敗")),
                 qPrintable(summary));
    }

    // A certificate the user does not accept, or plain http to another machine the user
    // does not want: nothing is found, nothing is kept.
    void refusedCertificateAndPlainHttp_data() {
        QTest::addColumn<bool>("plainHttp");
        QTest::newRow("certificate refused") << false;
        QTest::newRow("plain http refused") << true;
    }
    void refusedCertificateAndPlainHttp() {
        QFETCH(bool, plainHttp);
        SyncPage page;
        messages_->setNextAnswer(corvilo::platform::kAnswerNo);
        const QString address = plainHttp ? QStringLiteral("http://192.0.2.1/dav/")
                                          : fixture_->server().baseUrl().toString();
        page.setServer(address, QStringLiteral("alice"), QStringLiteral("wonder"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("insecureWarning"))->isVisibleTo(&page),
                 plainHttp);
        QVERIFY(!page.findBooks());
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kQuestionDefaultNo);
        QVERIFY(messages_->requests()[0].text.contains(plainHttp ? QStringLiteral("未加密")
                                                                 : QStringLiteral("SHA-256")));
        QVERIFY(page.bookChoices().isEmpty());
        QVERIFY(!page.saveAccount());
        QVERIFY(corvilo::sync::AccountSettings().names().isEmpty());
    }

    // A book the server places on another origin is asked about, naming both origins; the
    // password goes there only after 是, and the account keeps that origin.
    void bookOnAnotherOriginIsAskedFirst_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("refused") << false;
        QTest::newRow("agreed") << true;
    }
    void bookOnAnotherOriginIsAskedFirst() {
        QFETCH(bool, agree);
        HostileServer other(
            [](const QByteArray& head) { return davDiscoveryStep(head, QString(), QUrl()); });
        HostileServer given([&other](const QByteArray& head) {
            return davDiscoveryStep(head, QStringLiteral("principal"), other.url());
        });
        SyncPage page;
        messages_->setNextAnswer(agree ? corvilo::platform::kAnswerYes
                                       : corvilo::platform::kAnswerNo);
        page.setServer(given.url(QStringLiteral("/start")).toString(), QStringLiteral("alice"),
                       QStringLiteral("wonder"), QStringLiteral("far"));
        QCOMPARE(page.findBooks(), agree);
        QVERIFY(!messages_->requests().empty());
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kQuestionDefaultNo);
        const QString origin = QStringLiteral("http://127.0.0.1:%1");
        QVERIFY(messages_->requests()[0].text.contains(origin.arg(given.serverPort())));
        QVERIFY(messages_->requests()[0].text.contains(origin.arg(other.serverPort())));
        if (!agree) {
            QCOMPARE(other.requestCount(), 0);
            QVERIFY(page.bookChoices().isEmpty());
            return;
        }
        QVERIFY(page.saveAccount());
        const auto saved = corvilo::sync::AccountSettings().find(QStringLiteral("far"));
        QVERIFY(saved);
        QCOMPARE(saved->allowedOrigins, QStringList{origin.arg(other.serverPort())});
        QCOMPARE(saved->book, other.url(QStringLiteral("/home/book/")));
    }

    void wrongPasswordIsToldInOurWords() {
        SyncPage page;
        page.setServer(fixture_->book().toString(), QStringLiteral("alice"),
                       QStringLiteral("wrong"));
        QVERIFY(!page.findBooks());
        QCOMPARE(static_cast<int>(messages_->requests().size()), 2);
        QCOMPARE(messages_->requests()[1].style, MessageBoxRecorder::kCritical);
        QCOMPARE(messages_->requests()[1].text, QStringLiteral("伺服器拒絕了使用者名稱或密碼。"));
    }
};

QTEST_MAIN(tst_SyncPage)
#include "tst_SyncPage.moc"
