// The window "Corvilo匯入匯出": its pages, a preview that writes nothing, an import and an
// export with their closing messages, and a failure shown in a critical box.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "ColumnPicker.h"
#include "ExchangeFixtures.h"
#include "ExchangeWindow.h"
#include "ExportPage.h"
#include "Fonts.h"
#include "ImportPage.h"
#include "MessageBoxRecorder.h"
#include "TestDatabase.h"
#include "VCardCodec.h"
#include "WindowsPath.h"

using namespace corvilo::test;

using namespace corvilo::exchange;

// Drives the import and export pages by calling their methods directly, with no clicks. Before
// each test or data row, init() gives it an empty data file and a new message recorder, and
// cleanup() takes the recorder away. Most tests then compare what the user would see with what
// happened: the text the page returns, the message boxes recorded with their style, and the data
// file through its hash, row count or a query. Helpers stand in unnamed namespaces just before the
// tests that use them.
class tst_ExchangeWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void pagesAndTitle();
    void previewThenImport();
    void exportAndItsFailure();
    void pickerOffersACsvHeader();
    void pickerImportsWhatItShows_data();
    void pickerImportsWhatItShows();
    void pickerOffersAnAccessTable();
    void cancelledImportStoresNothing();
    void listsKeepTheirHeightAndText_data();
    void listsKeepTheirHeightAndText();
    void failedPreviewShowsNoCount_data();
    void failedPreviewShowsNoCount();

private:
    // The Windows path of the data file turned into a native one. init() creates the file here and
    // the tests look here for what the pages stored.
    QString dataFile() const {
        return corvilo::platform::WindowsPath::toNative(
            QStringLiteral("C:\\Corvilo\\Data\\data.mdb"));
    }
    // Optional so that each test can have a new one: it holds a value from init() to cleanup(). Qt
    // Test calls a data function before init(), so the recorder must not be used there.
    std::optional<MessageBoxRecorder> messages_;
    // A member because the rows open these files after the data function has returned; a local
    // QTemporaryDir would have deleted them by then.
    QTemporaryDir samples_;  // files the data functions write
};

// Starts each test from the same state, so none depends on what another stored. The recorder comes
// first, then the old data file goes and an empty one takes its place; the counts of 2 after an
// import and 0 after a cancelled one rest on that.
void tst_ExchangeWindow::init() {
    messages_.emplace();
    // The result is ignored because there may be no file yet.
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
    QCOMPARE(window.pages()->count(), 3);
    // The "&" marks the letter that opens the tab together with Alt; tabText() returns it as
    // written.
    QCOMPARE(window.pages()->tabText(0), QStringLiteral("匯入(&I)"));
    QCOMPARE(window.pages()->tabText(1), QStringLiteral("匯出(&E)"));
    QCOMPARE(window.pages()->tabText(2), QStringLiteral("同步(&S)"));
    // The Ming faces, sized in pixels: the desktop's font resolution does not change them.
    QCOMPARE(window.font().families(), corvilo::platform::Fonts::mingFamilies());
    // 10 * 96 / 72 is 13.33, kept as 13 whole pixels. For a font set in points pixelSize() would
    // return -1.
    QCOMPARE(window.font().pixelSize(), 13);  // 10 points at 96 dots per inch
}

// Previews a file, imports the same file, then imports a bad one on the same page. The hash shows
// that the preview left the data file as it was; the row count shows what the import added and
// that the failed one added nothing.
void tst_ExchangeWindow::previewThenImport() {
    ExchangeWindow window;
    auto* page = window.findChild<ImportPage*>();
    QVERIFY(page);
    page->setFile(ExchangeFixtures::path(QStringLiteral("vcard/old-phone-21-big5.vcf")));
    const QByteArray before = TestDatabase::fileHash(dataFile());
    const QString preview = page->preview();
    QVERIFY2(preview.startsWith(QStringLiteral("可匯入 2 筆,略過重複 0 筆")), qPrintable(preview));
    QVERIFY2(preview.contains(QStringLiteral("檔案中的聯絡人:2 筆")), qPrintable(preview));
    QCOMPARE(TestDatabase::fileHash(dataFile()), before);
    // The preview reports on the page alone; a box appears only with the import below.
    QVERIFY(messages_->requests().empty());

    QVERIFY(page->import().startsWith(QStringLiteral("已匯入 2 筆")));
    QCOMPARE(TestDatabase::countRows(dataFile()), 2LL);
    // The cast gives QCOMPARE two values of the same type, which it needs.
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    QCOMPARE(messages_->requests()[0].title, QStringLiteral("Corvilo匯入匯出"));
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleInformation));
    QCOMPARE(messages_->requests()[0].text, QStringLiteral("已匯入 2 筆,略過重複 0 筆"));

    // Forgets the box of the first import, so that the count of 1 below belongs to the failure.
    messages_->clear();
    page->setFile(ExchangeFixtures::path(QStringLiteral("csv/column-count.csv")));
    QVERIFY(page->import().contains(QStringLiteral("第 3 行有 3 欄,標題卻有 2 欄")));
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleCritical));
    // Still the two contacts of the first import.
    QCOMPARE(TestDatabase::countRows(dataFile()), 2LL);
}

// Exports to a folder that exists, then to one that does not, and checks the text returned and the
// style of the box for the failure.
void tst_ExchangeWindow::exportAndItsFailure() {
    // Replaces the empty book from init() with one of three contacts, the number the closing
    // message must give.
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
    // The folder "missing" is never created, so the export has nowhere to put its file.
    page->setFile(folder.filePath(QStringLiteral("missing/out.vcf")));
    QVERIFY(page->exportContacts().contains(QStringLiteral("不存在")));
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleCritical));
}

namespace {

// Chooses `column` in the list of `field`.
void pick(ColumnPicker& picker, int field, const QString& column) {
    QComboBox* list = picker.picker(field);
    const int index = list->findText(column);
    // findText() returns -1 for a name not in the list, and entry 0 is "(不對應)", so a real column
    // has an index above 0. A failure here leaves this helper, while the test that called it goes
    // on.
    QVERIFY2(index > 0, qPrintable(column));
    list->setCurrentIndex(index);
}

}  // namespace

// A CSV file's header fills the lists, each at the column the automatic match chose; the
// import matches by names until a list is changed, then takes the columns chosen.
void tst_ExchangeWindow::pickerOffersACsvHeader() {
    ExchangeWindow window;
    auto* page = window.findChild<ImportPage*>();
    page->setFile(ExchangeFixtures::path(QStringLiteral("csv/google-contacts.csv")));
    // A CSV file has no tables.
    QVERIFY(!page->findChild<QComboBox*>(QStringLiteral("importTable"))->isEnabled());
    ColumnPicker& picker = *page->columnPicker();
    QCOMPARE(picker.columns().size(), 17);
    QCOMPARE(picker.picker(corvilo::data::kTp)->currentText(), QStringLiteral("Phone 1 - Value"));
    QCOMPARE(picker.picker(corvilo::data::kEmail)->currentText(),
             QStringLiteral("E-mail 1 - Value"));
    QCOMPARE(picker.picker(corvilo::data::kIcq)->currentText(), QStringLiteral("(不對應)"));
    // The 17 columns of the file and "(不對應)" before them.
    QCOMPARE(picker.picker(corvilo::data::kIcq)->count(), 18);
    // No list has been changed yet, so there is no choice and the import would match by names.
    QVERIFY(!picker.choice());

    pick(picker, corvilo::data::kCName, QStringLiteral("Name"));
    pick(picker, corvilo::data::kRemark, QStringLiteral("Group Membership"));
    // Entry 0 is "(不對應)": the address that was matched automatically must now be left out.
    picker.picker(corvilo::data::kEmail)->setCurrentIndex(0);
    QVERIFY(picker.choice());
    QVERIFY(page->import().startsWith(QStringLiteral("已匯入 2 筆")));
    // The empty middle part is the EMAIL that was switched off. In SQL a NULL in the chain would
    // make the whole result NULL, so this also shows that the field is stored as empty text.
    QCOMPARE(TestDatabase::queryText(dataFile(),
                                     QStringLiteral("SELECT CNAME || '|' || EMAIL || '|' || REMARK "
                                                    "FROM data ORDER BY rowid LIMIT 1")),
             QStringLiteral("陳大文||* myContacts"));
}

using Picks = QList<QPair<int, QString>>;  // a field's list and the entry to choose in it

namespace {

// The entry that the lists for the Chinese and the English name both show for the Google file,
// where a name is drawn from several columns. It is compared as text, so it has to match the
// picker's wording to the letter.
const QString kGoogleName =
    QStringLiteral("姓名取自 Name、Given Name、Additional Name、Family Name");

// Writes a sample file and returns its path, or an empty string when the file cannot be opened or
// is not taken whole. The file is closed when `out` goes out of scope, so the caller gets a path
// whose content is ready to read.
QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& content) {
    const QString file = folder.filePath(name);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) return {};
    return file;
}

}  // namespace

// What a list shows when the file is chosen is what the import takes, and a column is
// chosen by its name as it stands, whatever commas or equals signs it holds. Every list at
// "(不對應)" imports nothing and says so.
void tst_ExchangeWindow::pickerImportsWhatItShows_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<Picks>("shown");  // what lists show before any is changed
    QTest::addColumn<Picks>("picks");
    // An empty text means that nothing may be imported, and the test then compares hashes and does
    // not query.
    QTest::addColumn<QString>("stored");  // CNAME|ENAME|TP|EMAIL of each contact, by ";"
    QTest::addColumn<QString>("message");

    using namespace corvilo::data;
    const QString none = QStringLiteral("(不對應)");
    // The quotes make the comma part of the name, so the header has three columns and not four. No
    // column is matched to TP by itself; the number arrives through the list alone.
    QTest::newRow("comma in a column's name")
        << QByteArray("中文姓名,\"Phone, mobile\",Home\r\n王小明,0912 345 678,02 1234 5678\r\n")
        << Picks{{kCName, QStringLiteral("中文姓名")}, {kTp, none}}
        << Picks{{kTp, QStringLiteral("Phone, mobile")}} << QStringLiteral("王小明||0912 345 678|")
        << QStringLiteral("已匯入 1 筆");
    QTest::newRow("equals sign in a column's name")
        << QByteArray("中文姓名,\"a=b, c\",TP\r\n王小明,x@example.com,02\r\n")
        << Picks{{kTp, QStringLiteral("TP")}, {kEmail, none}}
        << Picks{{kEmail, QStringLiteral("a=b, c")}} << QStringLiteral("王小明||02|x@example.com")
        << QStringLiteral("已匯入 1 筆");
    // Both columns have the same name, so the name cannot tell them apart. The test takes the last
    // such entry, and the stored value must be 2, not the 1 of the first column.
    QTest::newRow("two columns of one name, the second chosen")
        << QByteArray("中文姓名,Phone,Phone\r\n王小明,1,2\r\n") << Picks{{kTp, none}}
        << Picks{{kTp, QStringLiteral("Phone")}} << QStringLiteral("王小明||2|")
        << QStringLiteral("已匯入 1 筆");
    // Changing the e-mail list makes the import follow the lists. TP must still fall back to the
    // second "Mobile Phone" where the first is empty, and the address in the file must be dropped.
    QTest::newRow("two columns of one name, both matched, the first empty")
        << QByteArray("中文姓名,Mobile Phone,Mobile Phone,電郵\r\n王小明,,2,m@example.com\r\n")
        << Picks{{kTp, QStringLiteral("Mobile Phone")}} << Picks{{kEmail, none}}
        << QStringLiteral("王小明||2|") << QStringLiteral("已匯入 1 筆");
    const QByteArray google = ExchangeFixtures::read(QStringLiteral("csv/google-contacts.csv"));
    const Picks googleShown{{kCName, kGoogleName}, {kEName, kGoogleName}};
    // With no picks the automatic match does the work: from the same name columns 陳大文 goes to
    // CNAME and John Smith to ENAME.
    QTest::newRow("Google's Name, nothing changed")
        << google << googleShown << Picks{}
        << QStringLiteral(
               "陳大文||0912 345 678|tai.man@example.com;"
               "|John Smith|+1 555 0100|john@example.com")
        << QStringLiteral("已匯入 2 筆");
    // Any change switches the import from matching to the lists as shown. The names must still be
    // divided as before, with just the phone numbers gone.
    QTest::newRow("Google's Name, another list changed")
        << google << googleShown << Picks{{kTp, none}}
        << QStringLiteral("陳大文|||tai.man@example.com;|John Smith||john@example.com")
        << QStringLiteral("已匯入 2 筆");
    // With the English list at none there is no ENAME to receive John Smith, so that name is
    // stored in CNAME too.
    QTest::newRow("Google's Name for the Chinese name only")
        << google << googleShown << Picks{{kEName, none}}
        << QStringLiteral(
               "陳大文||0912 345 678|tai.man@example.com;"
               "John Smith||+1 555 0100|john@example.com")
        << QStringLiteral("已匯入 2 筆");
    Picks everyNone;
    // Goes through each field by number, so a field added to the table is covered as well.
    for (int field = 0; field < kColumnCount; ++field) everyNone.append({field, none});
    QTest::newRow("every list at none")
        << google << googleShown << everyNone << QString()
        << QStringLiteral("每個欄位都設為「(不對應)」,沒有資料可匯入");
}

// Checks the lists as first shown, changes them, imports, and compares the closing message and the
// stored contacts. The order matters: once a list is changed it no longer tells what the automatic
// match chose.
void tst_ExchangeWindow::pickerImportsWhatItShows() {
    QFETCH(QByteArray, csv);
    QFETCH(Picks, shown);
    QFETCH(Picks, picks);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString file = writeFile(folder, QStringLiteral("contacts.csv"), csv);
    QVERIFY(!file.isEmpty());
    ExchangeWindow window;
    auto* page = window.findChild<ImportPage*>();
    page->setFile(file);
    ColumnPicker& picker = *page->columnPicker();
    for (const auto& [field, text] : shown) QCOMPARE(picker.picker(field)->currentText(), text);
    // The last entry of the text: a header may name two columns alike.
    for (const auto& [field, text] : picks) {
        QComboBox* list = picker.picker(field);
        // Searches from the end, since findText() would stop at the first of two equal names. With
        // no match the index runs down to -1, which the check below reports.
        int index = list->count() - 1;
        while (index >= 0 && list->itemText(index) != text) --index;
        QVERIFY2(index >= 0, qPrintable(text));
        list->setCurrentIndex(index);
    }
    // Taken once the file and the lists are set, so it covers the import alone.
    const QByteArray before = TestDatabase::fileHash(dataFile());
    const QString shownSummary = page->import();
    QVERIFY2(shownSummary.startsWith(message), qPrintable(shownSummary));
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    QVERIFY2(messages_->requests()[0].text.startsWith(message),
             qPrintable(messages_->requests()[0].text));
    // Even the row that imports nothing gets an information box: having chosen no column is not
    // treated as a failure.
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleInformation));
    if (stored.isEmpty()) {
        QCOMPARE(TestDatabase::fileHash(dataFile()), before);
        return;
    }
    // The inner query sorts the contacts before group_concat joins them, as that function promises
    // no order of its own. Two contacts give two groups of four fields with ";" between them.
    QCOMPARE(TestDatabase::queryText(
                 dataFile(), QStringLiteral("SELECT group_concat(CNAME || '|' || ENAME || '|' || "
                                            "TP || '|' || EMAIL, ';') FROM (SELECT * FROM data "
                                            "ORDER BY rowid)")),
             stored);
}

// An Access file's chosen table gives the lists its columns.
void tst_ExchangeWindow::pickerOffersAnAccessTable() {
    ExchangeWindow window;
    auto* page = window.findChild<ImportPage*>();
    page->setFile(ExchangeFixtures::path(QStringLiteral("jet/nwind.mdb")));
    auto* tables = page->findChild<QComboBox*>(QStringLiteral("importTable"));
    QVERIFY(tables);
    QVERIFY(tables->isEnabled());
    // In a list that cannot be edited, setCurrentText() does nothing when no entry has that text.
    // The check for LastName below would then fail, so it also shows that the table was really
    // chosen.
    tables->setCurrentText(QStringLiteral("Employees"));
    ColumnPicker& picker = *page->columnPicker();
    QVERIFY2(picker.columns().contains(QStringLiteral("LastName")),
             qPrintable(picker.columns().join(u',')));
    pick(picker, corvilo::data::kEName, QStringLiteral("FirstName"));
    pick(picker, corvilo::data::kTp, QStringLiteral("HomePhone"));
    QVERIFY(page->import().startsWith(QStringLiteral("已匯入 9 筆")));
    // The first name alone: the column picked is taken as it stands, without the LastName beside
    // it in the table.
    QCOMPARE(TestDatabase::queryText(
                 dataFile(), QStringLiteral("SELECT ENAME FROM data ORDER BY rowid LIMIT 1")),
             QStringLiteral("Nancy"));
}

// 取消 in the progress dialog stops the import, and nothing of it is stored, though more
// than one batch was read before the cancel.
void tst_ExchangeWindow::cancelledImportStoresNothing() {
    QTemporaryDir folder;
    const QString cards = folder.filePath(QStringLiteral("many.vcf"));
    {
        // The block closes the file, and so writes out what is still buffered, before the page
        // opens it.
        QFile out(cards);
        QVERIFY(out.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3000; ++i) {
            out.write(writeCard(ExchangeFixtures::record({QStringLiteral("人%1").arg(i)}),
                                QString(), VCardVersion::V30));
        }
    }
    ExchangeWindow window;
    auto* page = window.findChild<ImportPage*>();
    page->setFile(cards);
    const QByteArray before = TestDatabase::fileHash(dataFile());
    // Shows that the dialog was found and cancelled; without it a timer that came at the wrong
    // time could go unnoticed.
    bool cancelled = false;
    // import() does not return until it is done, so the cancel is queued beforehand. The timer
    // fires when the import first lets events through, and by then the progress dialog must exist
    // as a child of the page.
    QTimer::singleShot(0, page, [&] {
        if (auto* progress = page->findChild<QProgressDialog*>()) {
            progress->cancel();
            cancelled = true;
        }
    });
    const QString shown = page->import();
    QVERIFY(cancelled);
    QVERIFY2(shown.contains(QStringLiteral("已取消")), qPrintable(shown));
    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    // Cancelling is the user's own wish, so the box is an information box and not a critical one.
    QCOMPARE(messages_->requests()[0].style, int(corvilo::platform::kStyleInformation));
    QCOMPARE(TestDatabase::countRows(dataFile()), 0LL);
    // Stricter than the count of rows: the file must be the same to the byte, not merely without
    // contacts.
    QCOMPARE(TestDatabase::fileHash(dataFile()), before);
}

namespace {

// A CSV header of many long column names, which the lists must not grow with.
QByteArray manyColumns() {
    QByteArray header = "中文姓名";
    QByteArray row = "王小明";
    // Header and row grow together to 41 columns each. A row of another length would be refused as
    // a bad line, which is a different case from the one wanted here.
    for (int i = 0; i < 40; ++i) {
        header += ",A rather long column heading, number " + QByteArray::number(i);
        row += ",v";
    }
    return header + "\r\n" + row + "\r\n";
}

// Chooses `file` on the page, the table `table` of an Access file and, where given, the
// column `englishName` for 英文姓名.
void choose(ImportPage& page, const QString& file, const QString& table,
            const QString& englishName) {
    // The order is fixed by what fills what: the file gives the list of tables, and the chosen
    // table gives the columns that can be picked. An empty table or column name skips its step, as
    // for CSV and vCard files.
    page.setFile(file);
    if (!table.isEmpty())
        page.findChild<QComboBox*>(QStringLiteral("importTable"))->setCurrentText(table);
    if (!englishName.isEmpty()) pick(*page.columnPicker(), corvilo::data::kEName, englishName);
}

QString describe(const QWidget& widget) {
    return widget.objectName() + u' ' + QString::fromLatin1(widget.metaObject()->className());
}

// The rectangle a list draws its current entry in.
QRect entryRect(const QComboBox& list) {
    QStyleOptionComboBox option;
    // Copies what any widget has, such as its rectangle, font and state. Whether the list can be
    // edited is not part of that and is set separately, because a style may place the entry
    // differently for it.
    option.initFrom(&list);
    option.editable = list.isEditable();
    return list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                        &list);
}

}  // namespace

using Step = std::function<void(ImportPage&)>;
// Lets Qt Test keep a Step in a data column, where values are stored by their meta type, and lets
// QFETCH take it out again.
Q_DECLARE_METATYPE(Step)

// However the page's summary grows (a preview's report, a failure, a file of many columns)
// and at the window's smallest size, no list nor button is squeezed below its own height,
// "(不對應)" fits in every list, and the buttons stay within the page.
void tst_ExchangeWindow::listsKeepTheirHeightAndText_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("smallest");
    // Kept in samples_ because the steps below read the file only when their row runs.
    const QString damaged = writeFile(samples_, QStringLiteral("damaged.mdb"),
                                      ExchangeFixtures::nwindWithDamagedEmployees());
    const QString many = writeFile(samples_, QStringLiteral("many.csv"), manyColumns());
    const QString google = ExchangeFixtures::path(QStringLiteral("csv/google-contacts.csv"));
    const QString badLine = ExchangeFixtures::path(QStringLiteral("csv/column-count.csv"));
    // Each step is a function that brings the page into one state. The paths are captured by
    // value, as the variables here are gone by the time a step is called.
    const QList<QPair<const char*, Step>> steps{
        {"before a file", [](ImportPage&) {}},
        {"a file chosen", [google](ImportPage& page) { page.setFile(google); }},
        {"a good preview",
         [google](ImportPage& page) {
             page.setFile(google);
             page.preview();
         }},
        {"a failed read",
         [damaged](ImportPage& page) {
             choose(page, damaged, QStringLiteral("Employees"), QStringLiteral("FirstName"));
             page.preview();
         }},
        {"a bad line",
         [badLine](ImportPage& page) {
             page.setFile(badLine);
             page.preview();
         }},
        {"many columns",
         [many](ImportPage& page) {
             page.setFile(many);
             page.preview();
         }},
        {"a good preview after a failed one",
         [damaged, google](ImportPage& page) {
             // Two previews on one page: the lists must also have their height after a failure's
             // text has given way to a good report.
             choose(page, damaged, QStringLiteral("Employees"), QStringLiteral("FirstName"));
             page.preview();
             page.setFile(google);
             page.preview();
         }},
    };
    // Seven steps at two window sizes make fourteen rows.
    for (const auto& [name, step] : steps) {
        QTest::addRow("%s, as opened", name) << step << false;
        QTest::addRow("%s, smallest", name) << step << true;
    }
}

// Brings a shown window into the state of the row, then measures the lists and buttons against
// their size hints and the page. The window must be exposed first, since widgets get their real
// sizes from the layout when shown.
void tst_ExchangeWindow::listsKeepTheirHeightAndText() {
    QFETCH(Step, step);
    QFETCH(bool, smallest);
    ExchangeWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Shrunk before the step runs, so the summary grows while there is the least room for it.
    if (smallest) window.resize(window.minimumSize());
    auto* page = window.findChild<ImportPage*>();
    step(*page);
    // Layout changes are posted as events; without this the sizes measured could be those from
    // before the step.
    QApplication::processEvents();
    // Makes sure the widget loop at the end has lists to look at and does not pass for want of
    // any.
    QVERIFY(!page->findChildren<QComboBox*>().isEmpty());

    const QString none = QStringLiteral("(不對應)");
    for (int field = 0; field < corvilo::data::kColumnCount; ++field) {
        const QComboBox& list = *page->columnPicker()->picker(field);
        QVERIFY2(list.height() >= list.sizeHint().height(),
                 qPrintable(QStringLiteral("%1: %2 < %3")
                                .arg(list.objectName())
                                .arg(list.height())
                                .arg(list.sizeHint().height())));
        // The list may be high enough while its frame and arrow leave too little for the text, so
        // the space for the entry is measured by itself.
        const QRect entry = entryRect(list);
        QVERIFY2(entry.width() >= list.fontMetrics().horizontalAdvance(none) &&
                     entry.height() >= list.fontMetrics().height(),
                 qPrintable(QStringLiteral("%1: %2x%3 for %4x%5")
                                .arg(list.objectName())
                                .arg(entry.width())
                                .arg(entry.height())
                                .arg(list.fontMetrics().horizontalAdvance(none))
                                .arg(list.fontMetrics().height())));
    }
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        // A hidden widget may never have been laid out, so its size says nothing. Of the others,
        // lists and buttons are the ones that must not be squeezed.
        if (!widget->isVisible() ||
            (!qobject_cast<const QComboBox*>(widget) && !qobject_cast<const QPushButton*>(widget)))
            continue;
        QVERIFY2(widget->height() >= widget->sizeHint().height(), qPrintable(describe(*widget)));
        // A widget's position is relative to its parent, which need not be the page, so it is
        // translated before the comparison. The whole rectangle has to lie inside: a button cut
        // off at the lower edge fails.
        const QRect onPage(widget->mapTo(page, QPoint(0, 0)), widget->size());
        QVERIFY2(page->rect().contains(onPage), qPrintable(describe(*widget)));
    }
}

// After a failed read the page shows the failure, and no count the failure contradicts:
// the read stopped where it failed, so what it counted is no count of the file.
void tst_ExchangeWindow::failedPreviewShowsNoCount_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("englishName");
    QTest::addColumn<QString>("error");
    QTest::newRow("rows of an Access table damaged")
        << ExchangeFixtures::nwindWithDamagedEmployees() << QStringLiteral("mdb")
        << QStringLiteral("Employees") << QStringLiteral("FirstName")
        << QStringLiteral("讀取資料表「Employees」的第 2 列時出錯,檔案可能已損壞");
    QTest::newRow("a CSV line with a column too many")
        << ExchangeFixtures::read(QStringLiteral("csv/column-count.csv")) << QStringLiteral("csv")
        << QString() << QString() << QStringLiteral("第 3 行有 3 欄,標題卻有 2 欄");
    // The first card is complete and the second never ends, so the failure comes after a contact
    // has been read, which is when a count would be tempting to show.
    QTest::newRow("a vCard without its end")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:王小明\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:陳大文\r\n")
        << QStringLiteral("vcf") << QString() << QString() << QString();
}

void tst_ExchangeWindow::failedPreviewShowsNoCount() {
    QFETCH(QByteArray, file);
    QFETCH(QString, suffix);
    QFETCH(QString, table);
    QFETCH(QString, englishName);
    QFETCH(QString, error);
    QTemporaryDir folder;
    // The suffix is part of the name, as in "contacts.mdb", so the page meets each sample under
    // the usual name for its format.
    const QString path = writeFile(folder, QStringLiteral("contacts.") + suffix, file);
    ExchangeWindow window;
    auto* page = window.findChild<ImportPage*>();
    choose(*page, path, table, englishName);
    // Taken after the file is chosen, so the comparison at the end is about the preview itself.
    const QByteArray before = TestDatabase::fileHash(dataFile());
    const QString shown = page->preview();

    QCOMPARE(static_cast<int>(messages_->requests().size()), 1);
    const corvilo::platform::MessageRequest& box = messages_->requests()[0];
    QCOMPARE(box.style, int(corvilo::platform::kStyleCritical));
    QVERIFY2(box.text.contains(error), qPrintable(box.text));
    QVERIFY2(shown.startsWith(box.text), qPrintable(shown));
    // These two phrases open the lines of a good preview, as previewThenImport() expects them;
    // neither may stand beside a failure.
    QVERIFY2(!shown.contains(QStringLiteral("檔案中的聯絡人")), qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("可匯入")), qPrintable(shown));
    // The failure is told once, not again as a problem found.
    QCOMPARE(shown.count(box.text), 1);
    QCOMPARE(TestDatabase::fileHash(dataFile()), before);
}

// Windows and lists need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(tst_ExchangeWindow)
#include "tst_ExchangeWindow.moc"
