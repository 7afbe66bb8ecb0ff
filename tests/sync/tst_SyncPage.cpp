// The window's sync page against a real Radicale, with the password in a real Secret
// Service: an account set up through the page (discovery, the certificate's fingerprint
// accepted, a book chosen), a sync with its summary, and what the user is told when the
// certificate is refused, the address is plain http or the server is gone; the window
// answering while the work runs, 取消, and accounts edited and removed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>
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

// The page is never handed a path in these tests, yet its syncs read and change this file. It has
// to stay the location the program itself resolves for its data, or the checks would look at
// another file.
QString dataFile() {
    return corvilo::platform::WindowsPath::toNative(QStringLiteral("C:\\Corvilo\\Data\\data.mdb"));
}

// Puts hex into the form the certificate question shows: "a1b2c3" is cut at 0, 2 and 4 and becomes
// "A1:B2:C3". The account keeps the fingerprint ungrouped, so only message texts are compared with
// this form.
QString grouped(const QString& hex) {
    QStringList pairs;
    for (qsizetype i = 0; i < hex.size(); i += 2) pairs.append(hex.mid(i, 2).toUpper());
    return pairs.join(u':');
}

// Counts the GUI thread's timer ticks: a window that answers has them every 20 ms.
class Ticker {
public:
    // Ticks arrive only while the creating thread runs its event loop, so work that blocked the
    // GUI thread would leave the count standing still. The count starts here, which is why a test
    // builds its ticker right before the call it measures.
    Ticker() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
        timer_.start();
    }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    int ticks_ = 0;
};

// Does `action` with the progress note of `page` once it shows and `ready` holds, as a
// user would press its 取消; the time it did so in `at` (ms on `clock`).
class NoteWatcher {
public:
    using Action = std::function<void(QProgressDialog&)>;
    // The page's calls return only when their work is over, so a test cannot act on the note after
    // calling them. The watcher is built first and polls from the event loop that runs inside the
    // call.
    NoteWatcher(QWidget& page, std::function<bool(const QProgressDialog&)> ready, Action action)
        : page_(page), ready_(std::move(ready)), action_(std::move(action)) {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    // To be checked before sinceAction(): without an action `at_` is still -1, and the difference
    // would be a meaningless number that may well pass an upper limit.
    bool acted() const { return at_ >= 0; }
    // Milliseconds from the action to now.
    qint64 sinceAction() const { return clock_.elapsed() - at_; }

private:
    // Looks every 10 ms and gives up quietly until the note exists, is visible and satisfies
    // `ready_`. The note may exist hidden before it shows, so finding it is not enough.
    void look() {
        auto* note = page_.findChild<QProgressDialog*>(QStringLiteral("workNote"));
        if (note == nullptr || !note->isVisible() || !ready_(*note)) return;
        // Stopped before the action, since an action may process events itself; a timer still
        // running would then call look() again and act twice.
        timer_.stop();
        // Taken before the action runs, so sinceAction() includes the time the action itself
        // takes.
        at_ = clock_.elapsed();
        action_(*note);
    }

    // Held by reference: the page must outlive the watcher, so the tests declare it first.
    QWidget& page_;
    std::function<bool(const QProgressDialog&)> ready_;
    Action action_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 at_ = -1;
};

// A keyring that keeps each caller waiting, as one asking for a new keyring's password
// does; in place of the real one while it lives.
class SlowKeyring {
public:
    using SecretStore = corvilo::platform::SecretStore;
    // setHandler() gives back the handler it replaces, which is kept for the destructor. The new
    // one captures `this`, hence no copying.
    SlowKeyring()
        : real_(SecretStore::setHandler(
              [this](SecretStore::Operation operation, const QString& account, QString* password) {
                  // Written on the asking thread, without a lock; the tests read it, like the kept
                  // passwords, only after the page's call has returned.
                  askedOn_.append(QThread::currentThread());
                  // 600 ms is room for about 30 ticks of 20 ms, and long enough for a click at 50
                  // ms to fall well inside the wait.
                  QThread::msleep(600);
                  // Any operation besides Store and Lookup changes nothing here and still
                  // succeeds.
                  if (operation == SecretStore::Operation::Store) kept_[account] = *password;
                  if (operation == SecretStore::Operation::Lookup)
                      *password = kept_.value(account, QString());
                  return corvilo::platform::Result::success();
              })) {}
    // The real handler is back before the members go, so no later caller reaches a destroyed
    // object.
    ~SlowKeyring() { SecretStore::setHandler(real_); }
    SlowKeyring(const SlowKeyring&) = delete;
    SlowKeyring& operator=(const SlowKeyring&) = delete;

    QString kept(const QString& account) const { return kept_.value(account); }
    // The threads it was asked on, in order.
    const QList<QThread*>& askedOn() const { return askedOn_; }

private:
    SecretStore::Handler real_;
    QMap<QString, QString> kept_;
    QList<QThread*> askedOn_;
};

// Finds the button by its caption among the note's children and clicks it; click() runs the
// connected slots before it returns. With no such button nothing happens, and a watcher would
// still report that it acted.
void pressCancel(QProgressDialog& note) {
    for (QPushButton* button : note.findChildren<QPushButton*>()) {
        if (button->text() == u"取消") button->click();
    }
}

}  // namespace

// Each test function, and each data row of one, runs between its own init() and cleanup(), so it
// starts with one contact in the file, no accounts and an empty message record. The tests may
// therefore count messages, cards and contacts exactly.
class tst_SyncPage : public SyncTestCase {
    Q_OBJECT

    std::optional<MessageBoxRecorder> messages_;

    // Reads the settings file as raw text, so a password written under any key would be seen. An
    // unreadable file gives an empty string, in which nothing is ever found; check that the text
    // is not empty first.
    QString settingsText() const {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("corvilo"),
                           QStringLiteral("CorviloExchange"));
        QFile file(settings.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // An account "home" on the fixture's Radicale, set up through the page.
    void addAccount(SyncPage& page) {
        // A failed QVERIFY in here leaves only this helper; the calling test is marked as failed
        // but runs on.
        page.setServer(fixture_->server().baseUrl().toString(), QStringLiteral("alice"),
                       QStringLiteral("wonder"), QStringLiteral("home"));
        QVERIFY(page.findBooks());
        QVERIFY(page.saveAccount());
        QCOMPARE(page.accountNames(), QStringList{QStringLiteral("home")});
        // Drops the certificate question and whatever saving reported, so that the caller counts
        // only its own messages.
        messages_->clear();
    }

    // A row without a contact is not counted: only cards tied to a contact in the file are links.
    static QStringList linkedPaths() {
        return SyncFixture::query(dataFile(),
                                  QStringLiteral("SELECT path FROM sync_card WHERE account = "
                                                 "'home' AND contact IS NOT NULL"));
    }

private Q_SLOTS:
    void init() {
        // The base class goes first, as the tests rely on its `fixture_`; cleanup() takes things
        // down in the reverse order.
        SyncTestCase::init();
        // Questions are answered with yes unless a test sets the next answer, so the certificate
        // is accepted in passing wherever it is not the subject.
        messages_.emplace(MessageBoxRecorder::Questions::AnsweredYes);
        // The file of the test before holds its contacts and its sync tables; left in place, old
        // links would change what the first sync does.
        QFile::remove(dataFile());
        QDir().mkpath(QFileInfo(dataFile()).path());
        // The single contact is what the expected "1 筆" of the first uploads comes from.
        TestDatabase::create(
            dataFile(), {TestDatabase::Row{
                            QStringLiteral("陳大文"), {}, {}, {}, {}, QStringLiteral("02-1234")}});
        // Account settings outlive a test, and a leftover "home" would upset the checks on account
        // names.
        for (const QString& name : corvilo::sync::AccountSettings().names())
            QVERIFY(corvilo::sync::AccountSettings().remove(name));
    }
    void cleanup() {
        messages_.reset();
        SyncTestCase::cleanup();
    }

    // One long walk through the page, each step resting on the one before: find, save, sync, then
    // the same sync with the server stopped.
    void setUpAnAccountAndSync() {
        ExchangeWindow window;
        auto* page = window.findChild<SyncPage*>();
        QVERIFY(page);
        QCOMPARE(window.pages()->tabText(window.pages()->indexOf(page)),
                 QStringLiteral("同步(&S)"));
        window.pages()->setCurrentWidget(page);
        // Put there before the first sync, so that it has one card to bring down besides the one
        // contact to send up.
        QVERIFY(fixture_->putCard(QStringLiteral("remote.vcf"),
                                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:remote\r\nFN:林小美\r\n"
                                  "N:林;小美;;;\r\nTEL:0912-345678\r\nEND:VCARD\r\n"));

        page->setServer(fixture_->server().baseUrl().toString(), QStringLiteral("alice"),
                        QStringLiteral("wonder"), QStringLiteral("home"));
        QVERIFY(page->findBooks());
        // The self-signed certificate was shown by its fingerprint and accepted.
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        // The preselected button is No, so that pressing Enter without reading does not accept a
        // certificate.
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
        // value_or() turns a missing password into an empty string, so the comparison fails with
        // both values printed instead of reading an empty optional.
        QCOMPARE(corvilo::platform::SecretStore::lookup(QStringLiteral("home")).value_or(QString()),
                 QStringLiteral("wonder"));
        // Without this, an unreadable settings file would pass the next check for the wrong
        // reason.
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
        // The contact from init() plus the one that came down.
        QCOMPARE(SyncFixture::contents(dataFile()).size(), 2);
        QCOMPARE(SyncFixture::contents(dataFile()).filter(QStringLiteral("林小美")).size(), 1);
        QCOMPARE(fixture_->serverCards().filter(QStringLiteral("陳大文")).size(), 1);

        // Saves a picture of the window when the variable names a file; unset, the step is
        // skipped.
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
        // Both contacts are still there: the failed sync took nothing away.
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
        // Stored through the service with the fingerprint already in it, so neither discovery nor
        // the certificate question takes part and the first message to come is about the deletes.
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
        // This sync links the contact. Without a link, the emptied book below would mean nothing
        // to delete here.
        QVERIFY(page->syncNow().startsWith(QStringLiteral("同步完成：\n上傳 1 筆")));
        fixture_->emptyBook();
        messages_->clear();
        // Set only now, so that the answer goes to the question of the second sync.
        messages_->setNextAnswer(agreed ? corvilo::platform::kAnswerYes
                                        : corvilo::platform::kAnswerNo);
        const QString summary = page->syncNow();
        QVERIFY(!messages_->requests().empty());
        // Only the first message is examined, since the sync's summary may follow it in a box of
        // its own.
        const corvilo::platform::MessageRequest& question = messages_->requests()[0];
        QCOMPARE(question.style, MessageBoxRecorder::kQuestionDefaultNo);
        QVERIFY2(question.text.contains(QStringLiteral("1 位")), qPrintable(question.text));
        QVERIFY(question.text.contains(QStringLiteral("確定要在本機刪除")));
        // Agreed, the file's only contact goes, 1 - 1 = 0; refused, it stays and the sync counts
        // as failed, not as done with nothing to do.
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
        // The page is never shown in this test, so isVisible() would be false in both rows.
        // isVisibleTo() tells whether the label would show if the page did.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("insecureWarning"))->isVisibleTo(&page),
                 plainHttp);
        QVERIFY(!page.findBooks());
        // The question alone: refusing it does not bring up an error box as well. Checked before
        // saveAccount(), whose own messages would add to the count.
        QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kQuestionDefaultNo);
        QVERIFY(messages_->requests()[0].text.contains(plainHttp ? QStringLiteral("未加密")
                                                                 : QStringLiteral("SHA-256")));
        QVERIFY(page.bookChoices().isEmpty());
        // With no book found there is nothing to save, and the settings must stay empty even
        // though the fields are filled in.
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
        // Both servers run on this machine and differ only in their port, which is enough to make
        // two origins. `other` is declared first because the answers of `given` point to its
        // address.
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
        // The question about the origins is the first message, so plain http on this machine's own
        // address raises no question before it.
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kQuestionDefaultNo);
        const QString origin = QStringLiteral("http://127.0.0.1:%1");
        QVERIFY(messages_->requests()[0].text.contains(origin.arg(given.serverPort())));
        QVERIFY(messages_->requests()[0].text.contains(origin.arg(other.serverPort())));
        if (!agree) {
            // Not one request reached the other server, so neither did the password.
            QCOMPARE(other.requestCount(), 0);
            QVERIFY(page.bookChoices().isEmpty());
            return;
        }
        QVERIFY(page.saveAccount());
        const auto saved = corvilo::sync::AccountSettings().find(QStringLiteral("far"));
        QVERIFY(saved);
        // Only the origin agreed to is kept; the one typed in by the user is not listed.
        QCOMPARE(saved->allowedOrigins, QStringList{origin.arg(other.serverPort())});
        QCOMPARE(saved->book, other.url(QStringLiteral("/home/book/")));
    }

    // Starts from the book's own address with a password the server does not accept.
    void wrongPasswordIsToldInOurWords() {
        SyncPage page;
        page.setServer(fixture_->book().toString(), QStringLiteral("alice"),
                       QStringLiteral("wrong"));
        QVERIFY(!page.findBooks());
        // The certificate question, answered with yes, comes first; the refusal is the second
        // message, hence index 1 below.
        QCOMPARE(static_cast<int>(messages_->requests().size()), 2);
        QCOMPARE(messages_->requests()[1].style, MessageBoxRecorder::kCritical);
        QCOMPARE(messages_->requests()[1].text, QStringLiteral("伺服器拒絕了使用者名稱或密碼。"));
    }

    // A server that takes the connection and never answers: the window goes on answering
    // while discovery waits, and 取消 (or Esc) on the note stops it at once.
    void discoveryAnswersAndStopsOnCancel_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("取消 pressed") << false;
        QTest::newRow("Esc") << true;
    }
    void discoveryAnswersAndStopsOnCancel() {
        QFETCH(bool, escape);
        // Listening is enough for a connection to succeed; nothing here ever reads from it or
        // writes to it, so the client waits.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        SyncPage page;
        page.show();
        page.setServer(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()),
                       QStringLiteral("alice"), QStringLiteral("wonder"));
        const Ticker ticker;
        // 25 ticks of 20 ms mean the window has answered for at least about half a second of the
        // wait before the cancel is sent. The ticker must exist before the watcher, whose
        // condition reads it.
        const NoteWatcher watcher(
            page, [&ticker](const QProgressDialog&) { return ticker.ticks() >= 25; },
            [escape](QProgressDialog& note) {
                if (escape) {
                    QTest::keyClick(&note, Qt::Key_Escape);
                } else {
                    pressCancel(note);
                }
            });
        QVERIFY(!page.findBooks());
        QVERIFY(watcher.acted());
        // Measured from the cancel to the return of findBooks(), so a cancel that merely waited
        // for a network timeout would be caught.
        QVERIFY2(watcher.sinceAction() < 1000, qPrintable(QString::number(watcher.sinceAction())));
        // One box, of the information style: a cancel the user asked for is not reported as an
        // error.
        QCOMPARE(messages_->requests().size(), std::size_t{1});
        QCOMPARE(messages_->requests()[0].text, QStringLiteral("已取消尋找通訊錄。"));
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kInformation);
        QVERIFY(page.bookChoices().isEmpty());
    }

    // The keyring may keep its caller waiting (a prompt for a new keyring's password): it is
    // asked on a thread of the work's own, and the window answers meanwhile.
    void keyringWaitsOffTheGuiThread() {
        SyncPage page;
        page.setServer(fixture_->server().baseUrl().toString(), QStringLiteral("alice"),
                       QStringLiteral("wonder"), QStringLiteral("home"));
        // Done before the slow keyring takes over, so that only the save and the sync ask it.
        QVERIFY(page.findBooks());
        const SlowKeyring keyring;
        const Ticker ticker;
        // The results are put in variables and checked later: the ticks have to be read right
        // after the save, before the sync adds its own.
        const bool saved = page.saveAccount();
        const int ticksWhileSaving = ticker.ticks();
        const QString summary = page.syncNow();
        QVERIFY(saved);
        QCOMPARE(keyring.kept(QStringLiteral("home")), QStringLiteral("wonder"));
        // About 30 ticks fit in the 600 ms wait; 10 leaves room for a busy machine, while a
        // blocked window would give almost none.
        QVERIFY2(ticksWhileSaving >= 10, qPrintable(QString::number(ticksWhileSaving)));
        QVERIFY2(summary.startsWith(QStringLiteral("同步完成：")), qPrintable(summary));
        // One Store from the save and one Lookup from the sync; a further entry would mean the
        // user is kept waiting more often than needed.
        QCOMPARE(keyring.askedOn().size(), 2);
        for (QThread* thread : keyring.askedOn())
            QVERIFY(thread != QCoreApplication::instance()->thread());
    }

    // While the keyring keeps the sync waiting: a click on the window before the note shows
    // waits (no second sync inside the first), and 取消 keeps the note up, saying so, until
    // the work has stopped, before anything went to the server.
    void clickAndCancelWhileTheKeyringWaits() {
        SyncPage page;
        page.show();
        page.setServer(fixture_->server().baseUrl().toString(), QStringLiteral("alice"),
                       QStringLiteral("wonder"), QStringLiteral("home"));
        QVERIFY(page.findBooks());
        const SlowKeyring keyring;
        QVERIFY(page.saveAccount());
        messages_->clear();
        QPushButton* syncButton = nullptr;
        for (QPushButton* button : page.findChildren<QPushButton*>()) {
            if (button->text() == u"立即同步(&Y)") syncButton = button;
        }
        QVERIFY(syncButton);
        bool clickedBeforeTheNote = false;
        // Set before syncNow() and fired inside it, when the work is waiting for the keyring.
        QTimer::singleShot(50, &page, [&] {
            const auto* note = page.findChild<QProgressDialog*>(QStringLiteral("workNote"));
            // The note has to exist and still be hidden. If it showed sooner, the click would no
            // longer test the gap before it, and the test says so by failing.
            clickedBeforeTheNote = note != nullptr && !note->isVisible();
            QTest::mouseClick(syncButton, Qt::LeftButton);
        });
        bool shownWhileCancelling = false;
        QString saidWhileCancelling;
        const NoteWatcher watcher(
            page, [](const QProgressDialog&) { return true; },
            [&](QProgressDialog& note) {
                pressCancel(note);
                // Lets the page react to the cancel before the note is read. The watcher has
                // stopped its timer by now, so this cannot start the action again.
                QCoreApplication::processEvents();
                shownWhileCancelling = note.isVisible();
                saidWhileCancelling = note.labelText();
            });
        const QString summary = page.syncNow();
        QVERIFY(clickedBeforeTheNote);
        QVERIFY(watcher.acted());
        QVERIFY(shownWhileCancelling);
        QCOMPARE(saidWhileCancelling, QStringLiteral("正在取消…"));
        QVERIFY2(summary.startsWith(QStringLiteral("同步已取消。")), qPrintable(summary));
        // A second sync started by the click would have added a summary box of its own.
        QCOMPARE(messages_->requests().size(), std::size_t{1});
        QVERIFY(fixture_->serverCards().isEmpty());
        QVERIFY(linkedPaths().isEmpty());
        QCOMPARE(SyncFixture::contents(dataFile()).size(), 1);
    }

    // 取消 while the contacts go up: the file keeps every contact and only links the server
    // took; the next sync sends the rest, none twice.
    void cancelledSyncGoesOnNextTime() {
        // Enough that the upload is still under way when the cancel arrives; the check of
        // `sentBefore` below fails if it was not.
        constexpr int kContacts = 600;
        QList<QStringList> contacts;
        // Padded to three digits, c000 to c599, so each contact has a name of its own.
        for (int i = 0; i < kContacts; ++i)
            contacts.append(SyncFixture::contact(QStringLiteral("c%1").arg(i, 3, 10, QChar(u'0'))));
        QFile::remove(dataFile());
        SyncFixture::createFile(dataFile(), contacts);
        SyncPage page;
        page.show();
        addAccount(page);
        {
            const NoteWatcher watcher(
                page,
                [](const QProgressDialog& note) { return note.labelText().startsWith(u"上傳"); },
                pressCancel);
            const QString cancelled = page.syncNow();
            QVERIFY(watcher.acted());
            QVERIFY2(cancelled.startsWith(QStringLiteral("同步已取消。")), qPrintable(cancelled));
            QVERIFY2(watcher.sinceAction() < 2000,
                     qPrintable(QString::number(watcher.sinceAction())));
        }
        QCOMPARE(messages_->requests().size(), std::size_t{1});
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kInformation);
        // May be any number below 600, depending on how far the upload got; the next sync must
        // bring it to exactly 600 from wherever it stopped.
        const qsizetype sentBefore = fixture_->serverCards().size();
        QVERIFY2(sentBefore < kContacts, qPrintable(QString::number(sentBefore)));
        QCOMPARE(SyncFixture::contents(dataFile()).size(), kContacts);

        messages_->clear();
        const QString summary = page.syncNow();
        QVERIFY2(summary.startsWith(QStringLiteral("同步完成：")), qPrintable(summary));
        QCOMPARE(fixture_->serverCards().size(), kContacts);
        QCOMPARE(SyncFixture::contents(dataFile()).size(), kContacts);
        const QStringList paths = linkedPaths();
        QCOMPARE(paths.size(), kContacts);
        // 600 links to 600 different paths, with 600 cards on the server: no contact went up a
        // second time under a new path, and no two share a card.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), kContacts);
    }

    // The account's address, user and password changed in the window; a password left
    // empty stays the one kept.
    void editAnAccount() {
        SyncPage page;
        addAccount(page);
        QVERIFY(page.editAccount());
        auto* setup = page.findChild<QGroupBox*>();
        QCOMPARE(setup->title(), QStringLiteral("編輯帳號「home」"));
        // Gathered once and used to the end: the page keeps the same edits when it changes between
        // adding and editing, and only their texts and states differ.
        const QList<QLineEdit*> fields = page.findChildren<QLineEdit*>();
        // Finds an edit by the text it holds, as the fields are not told apart by name here; a
        // null pointer means no field shows that text.
        const auto field = [&fields](const QString& text) {
            for (QLineEdit* edit : fields) {
                if (edit->text() == text) return edit;
            }
            return static_cast<QLineEdit*>(nullptr);
        };
        QVERIFY(field(fixture_->server().baseUrl().toString()));
        QVERIFY(field(QStringLiteral("alice")));
        // The name ties settings, password and sync state together, so it cannot be changed while
        // editing.
        QVERIFY(field(QStringLiteral("home"))->isReadOnly());
        // The account's present book is offered without a new search, which is what lets the save
        // below go through without findBooks().
        QCOMPARE(page.bookChoices().size(), 1);

        // Another password, saved without searching again: the next sync uses it.
        page.setServer(fixture_->server().baseUrl().toString(), QStringLiteral("alice"),
                       QStringLiteral("wrong"), QStringLiteral("home"));
        QVERIFY(page.saveAccount());
        QVERIFY(messages_->requests().back().text.startsWith(QStringLiteral("已更新帳號「home」")));
        QCOMPARE(corvilo::platform::SecretStore::lookup(QStringLiteral("home")).value_or(QString()),
                 QStringLiteral("wrong"));
        QCOMPARE(page.syncNow(), QStringLiteral("同步失敗：伺服器拒絕了使用者名稱或密碼。"));

        // Another address (the book itself), searched with the password left empty: the
        // certificate is asked again for it, the password kept stays.
        QVERIFY(page.editAccount());
        page.setServer(fixture_->book().toString(), QStringLiteral("alice"), QString(),
                       QStringLiteral("home"));
        messages_->clear();
        QVERIFY(!page.findBooks());  // the kept password is the wrong one
        // The last message is the one that matters, because the certificate question for the new
        // address comes before it.
        QCOMPARE(messages_->requests().back().text,
                 QStringLiteral("伺服器拒絕了使用者名稱或密碼。"));
        page.setServer(fixture_->book().toString(), QStringLiteral("alice"),
                       QStringLiteral("wonder"), QStringLiteral("home"));
        QVERIFY(page.findBooks());
        QVERIFY(page.saveAccount());
        // Saving ends the editing: the same group box goes back to its title for a new account.
        QCOMPARE(setup->title(), QStringLiteral("新增帳號"));
        const auto saved = corvilo::sync::AccountSettings().find(QStringLiteral("home"));
        QVERIFY(saved);
        QCOMPARE(saved->server, fixture_->book());
        QCOMPARE(saved->fingerprint, fixture_->server().certificateFingerprint());
        QVERIFY(page.syncNow().startsWith(QStringLiteral("同步完成：")));

        // Left empty while editing, the password stays.
        QVERIFY(page.editAccount());
        // Only the user changes here; the empty password must not be stored over "wonder".
        page.setServer(fixture_->book().toString(), QStringLiteral("bob"), QString(),
                       QStringLiteral("home"));
        QVERIFY(page.saveAccount());
        QCOMPARE(corvilo::sync::AccountSettings().find(QStringLiteral("home"))->user,
                 QStringLiteral("bob"));
        QCOMPARE(corvilo::platform::SecretStore::lookup(QStringLiteral("home")).value_or(QString()),
                 QStringLiteral("wonder"));

        // 改為新增 leaves the account as it is and sets up a new one.
        QVERIFY(page.editAccount());
        for (QPushButton* button : page.findChildren<QPushButton*>()) {
            if (button->text() == u"改為新增(&N)") button->click();
        }
        QCOMPARE(setup->title(), QStringLiteral("新增帳號"));
        // Neither the user from the start nor the one saved last is left in a field, so nothing of
        // the old account slips into the new one.
        QVERIFY(!field(QStringLiteral("alice")) && !field(QStringLiteral("bob")));
        for (QLineEdit* edit : fields) QVERIFY(!edit->isReadOnly());
        QVERIFY(page.bookChoices().isEmpty());
    }

    // Removed only once the user said 是: its settings, password and sync state go, the
    // contacts stay.
    void removeAnAccount() {
        SyncPage page;
        addAccount(page);
        QVERIFY(page.syncNow().startsWith(QStringLiteral("同步完成：")));
        // Makes sure there is a link to lose; otherwise the empty result after the removal would
        // prove nothing.
        QCOMPARE(linkedPaths().size(), 1);

        messages_->clear();
        messages_->setNextAnswer(corvilo::platform::kAnswerNo);
        QVERIFY(!page.removeAccount());
        QCOMPARE(messages_->requests().size(), std::size_t{1});
        QCOMPARE(messages_->requests()[0].style, MessageBoxRecorder::kQuestionDefaultNo);
        QVERIFY(messages_->requests()[0].text.contains(QStringLiteral("「home」")));
        QCOMPARE(page.accountNames(), QStringList{QStringLiteral("home")});
        QVERIFY(corvilo::platform::SecretStore::lookup(QStringLiteral("home")));

        messages_->clear();
        // No answer is set this time, so the recorder's standing yes applies.
        QVERIFY(page.removeAccount());
        QCOMPARE(messages_->requests().back().text, QStringLiteral("已移除帳號「home」。"));
        QVERIFY(page.accountNames().isEmpty());
        QVERIFY(corvilo::sync::AccountSettings().names().isEmpty());
        corvilo::platform::Result error = corvilo::platform::Result::success();
        QVERIFY(!corvilo::platform::SecretStore::lookup(QStringLiteral("home"), &error));
        // An empty lookup together with a successful result means the password is gone, not that
        // the keyring could not be asked.
        QVERIFY(error);
        QVERIFY(linkedPaths().isEmpty());
        QVERIFY(SyncFixture::query(dataFile(), QStringLiteral("SELECT account FROM sync_account"))
                    .isEmpty());
        // The contact outlives its link: removing the account only takes away what the sync had
        // added.
        QCOMPARE(SyncFixture::contents(dataFile()).size(), 1);
    }
};

// Provides the QApplication that widgets need. The moc file is included below because the class
// with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(tst_SyncPage)
#include "tst_SyncPage.moc"
