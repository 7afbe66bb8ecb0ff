// The window "Corvilo匯入匯出": its pages, a preview that writes nothing, an import and an
// export with their closing messages, and a failure shown in a critical box.
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "ExchangeFixtures.h"
#include "ExchangeWindow.h"
#include "ExportPage.h"
#include "ImportPage.h"
#include "MessageBoxRecorder.h"
#include "TestDatabase.h"
#include "WindowsPath.h"

using namespace corvilo::test;

using namespace corvilo::exchange;

class tst_ExchangeWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void pagesAndTitle();
    void previewThenImport();
    void exportAndItsFailure();

private:
    QString dataFile() const {
        return corvilo::platform::WindowsPath::toNative(
            QStringLiteral("C:\\Corvilo\\Data\\data.mdb"));
    }
    std::optional<MessageBoxRecorder> messages_;
};

void tst_ExchangeWindow::init() {
    messages_.emplace();
    QFile::remove(dataFile());
    QDir().mkpath(QFileInfo(dataFile()).path());
    TestDatabase::create(dataFile());
}

void tst_ExchangeWindow::cleanup() {
    messages_.reset();
}

void tst_ExchangeWindow::pagesAndTitle() {
    ExchangeWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvilo匯入匯出"));
    QCOMPARE(window.pages()->count(), 2);
    QCOMPARE(window.pages()->tabText(0), QStringLiteral("匯入"));
    QCOMPARE(window.pages()->tabText(1), QStringLiteral("匯出"));
    QCOMPARE(window.font().family(), QStringLiteral("新細明體"));
}

void tst_ExchangeWindow::previewThenImport() {
    ExchangeWindow window;
    auto* page = window.findChild<ImportPage*>();
    QVERIFY(page);
    page->setFile(ExchangeFixtures::path(QStringLiteral("vcard/old-phone-21-big5.vcf")));
    const QByteArray before = TestDatabase::fileHash(dataFile());
    const QString preview = page->preview();
    QVERIFY2(preview.startsWith(QStringLiteral("可匯入 2 筆,略過重複 0 筆")), qPrintable(preview));
    QCOMPARE(TestDatabase::fileHash(dataFile()), before);
    QVERIFY(messages_->requests().empty());

    QVERIFY(page->import().startsWith(QStringLiteral("已匯入 2 筆")));
    QCOMPARE(TestDatabase::countRows(dataFile()), 2LL);
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    QCOMPARE(messages_->requests()[0].title, QStringLiteral("Corvilo匯入匯出"));
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleInformation));
    QCOMPARE(messages_->requests()[0].text, QStringLiteral("已匯入 2 筆,略過重複 0 筆"));

    messages_->clear();
    page->setFile(ExchangeFixtures::path(QStringLiteral("csv/column-count.csv")));
    QVERIFY(page->import().contains(QStringLiteral("第 3 行有 3 欄,標題卻有 2 欄")));
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleCritical));
    QCOMPARE(TestDatabase::countRows(dataFile()), 2LL);
}

void tst_ExchangeWindow::exportAndItsFailure() {
    TestDatabase::create(dataFile(), TestDatabase::numbered(3));
    ExchangeWindow window;
    auto* page = window.findChild<ExportPage*>();
    QVERIFY(page);
    QTemporaryDir folder;
    page->setFile(folder.filePath(QStringLiteral("out.vcf")));
    QCOMPARE(
        page->exportContacts(),
        QStringLiteral("已匯出 3 筆聯絡人到 %1").arg(folder.filePath(QStringLiteral("out.vcf"))));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("out.vcf"))));
    messages_->clear();
    page->setFile(folder.filePath(QStringLiteral("missing/out.vcf")));
    QVERIFY(page->exportContacts().contains(QStringLiteral("不存在")));
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleCritical));
}

QTEST_MAIN(tst_ExchangeWindow)
#include "tst_ExchangeWindow.moc"
