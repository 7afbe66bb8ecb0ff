// CorviloExchange's command line on real data files: each format in, each format out and
// back, duplicates, bad input and faults that must leave the data file as it was.
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "ExchangeFixtures.h"
#include "ExchangeProgram.h"
#include "RequiredComponent.h"
#include "TestDatabase.h"
#include "WriteTransaction.h"

using namespace corvilo::test;

using corvilo::data::ContactRecord;
using ExchangeFixtures::record;

// Qt Test keeps the values of a data table in QVariant, so addColumn<ContactRecord>() and QFETCH
// need the type registered. The macro has to stand outside any namespace and before the first use
// of the type in a column.
Q_DECLARE_METATYPE(corvilo::data::ContactRecord)

namespace {

// QVERIFY and QCOMPARE leave just this helper when they fail: the test is marked failed, but the
// caller runs on. WriteOnly truncates a file that is already there. The data is flushed when
// `file` goes out of scope, so a program started after the call reads the whole content.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// Names of the files directly in `folder`, sorted by name. Hidden files are listed too, so a
// temporary file left under a dotted name makes a comparison fail; subfolders are not listed.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Contacts that exercise every escape of every format.
std::vector<TestDatabase::Row> awkwardRows() {
    // The values stand in the order of the contact fields, which fromRow() relies on. The first
    // row has separators, quotes, backslashes, line breaks and characters beyond U+FFFF. The
    // second has just an English name and a birthday that is no date and must survive as text. In
    // the third, each character of 許功蓋 ends in Big5 with the byte 0x5C, the backslash, which a
    // reader working byte by byte takes for an escape; its remark of 3000 characters makes a very
    // long value.
    return {
        {QStringLiteral("王小明"), QStringLiteral("Ming Wang"), QStringLiteral("男"),
         QStringLiteral("1985-07-20"), QStringLiteral("台北市, 忠孝東路; 一段\n1號"),
         QStringLiteral("02-2345-6789"), QStringLiteral("ming@example.com"),
         QStringLiteral("12345678"),
         QStringLiteral("引號 \"q\" 反斜線 \\ 分號 ; 逗號 , 😀 𠀀\n第二行")},
        {QStringLiteral(""), QStringLiteral("Peter Chan"), QStringLiteral(""),
         QStringLiteral("明年三月"), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
         QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("許功蓋"), QStringLiteral(""), QStringLiteral("女"), QStringLiteral(""),
         QStringLiteral("高雄市"), QStringLiteral("07-1"), QStringLiteral(""), QStringLiteral(""),
         QString(3000, QChar(0x4E2D))},
    };
}

// Turns a stored row into the type that ExchangeProgram::contacts() is compared with. Fields are
// matched by position alone, and operator[] does not check the index, so a row needs at least
// kColumnCount values.
ContactRecord fromRow(const TestDatabase::Row& row) {
    ContactRecord contact;
    for (int i = 0; i < corvilo::data::kColumnCount; ++i) contact[i] = row[static_cast<size_t>(i)];
    return contact;
}

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is no
// test of its own: it fills the table for the slot of the same name, which then runs once for each
// row. Each test makes its own ExchangeProgram and so starts from a data file of its own; none
// depends on what an earlier one stored.
class tst_ExchangeCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void importsEachFormat_data();
    void importsEachFormat();
    void jetCodePageCanBeChosen();
    void jetFilesEncodedWithTheirKeyReadAsPlain_data();
    void jetFilesEncodedWithTheirKeyReadAsPlain();
    void damagedJetFilesSayWhyInOurMessageAlone_data();
    void damagedJetFilesSayWhyInOurMessageAlone();
    void mapNamesAnyColumn_data();
    void mapNamesAnyColumn();
    void mapRefusals_data();
    void mapRefusals();
    void composedNameNeedsNameColumns();
    void mapOfNothingStoresNothing();
    void exportAndImportGiveTheSameContacts_data();
    void exportAndImportGiveTheSameContacts();
    void duplicatesAreSkippedAndCounted();
    void badInputStoresNothing_data();
    void badInputStoresNothing();
    void skipBadImportsTheGoodOnes();
    void aLateBadContactStoresNothingOfTheEarlierBatches();
    void dryRunWritesNothing();
    void exportFaultsLeaveNoFile_data();
    void exportFaultsLeaveNoFile();
    void exportOnAFullDisk();
    void importWhileAnotherProgramHasTheFileOpen();
    void importWaitsForAnotherWriter();
    void usageErrors_data();
    void usageErrors();
    void oneBadContactNamesSkipBadAndIsCountedTrue_data();
    void oneBadContactNamesSkipBadAndIsCountedTrue();
    void whatEndsTheReadingIsNoSkip_data();
    void whatEndsTheReadingIsNoSkip();
    void encodingTakesAnyCharsetIconvKnows();
    void uidsAreUniqueAcrossBooksAndNeverReused();
};

// Rows of importsEachFormat_data() for the text formats: vCard and CSV.
static void addTextFileRows(const QString& f) {
    // After the arguments come the number of contacts the file holds and the index of the one to
    // compare. Here 2 and 1: two contacts, the second of them checked. The card's text is Big5,
    // and no --encoding is given.
    QTest::newRow("vCard 2.1 Big5")
        << QStringList{QStringLiteral("import"), f + QStringLiteral("/vcard/old-phone-21-big5.vcf")}
        << 2 << 1
        << record({QStringLiteral("林小美"), {}, {}, {}, {}, QStringLiteral("07-123-4567")});
    // The contact has one e-mail field, so the second address of the row is expected as a line of
    // the remark, labelled with its column's header. The remark's own line break and comma stand
    // before it unchanged.
    QTest::newRow("Google Contacts CSV")
        << QStringList{QStringLiteral("import"), f + QStringLiteral("/csv/google-contacts.csv")}
        << 2 << 0
        << record({QStringLiteral("陳大文"),
                   {},
                   QStringLiteral("male"),
                   QStringLiteral("1980-03-04"),
                   QStringLiteral("台北市信義區松仁路100號"),
                   QStringLiteral("0912 345 678"),
                   QStringLiteral("tai.man@example.com"),
                   {},
                   QStringLiteral("第一行\n第二行, 有逗號\nE-mail 2 - Value: chan@example.org")});
    // The same file as the row above, now for its second contact: a name in Latin letters belongs
    // in the English name, and the Chinese name stays empty.
    QTest::newRow("Google Contacts CSV, English name")
        << QStringList{QStringLiteral("import"), f + QStringLiteral("/csv/google-contacts.csv")}
        << 2 << 1
        << record({{},
                   QStringLiteral("John Smith"),
                   {},
                   {},
                   {},
                   QStringLiteral("+1 555 0100"),
                   QStringLiteral("john@example.com")});
    // Of the two phone numbers one fills the phone field; the business number is kept as a
    // labelled line at the end of the remark instead of being dropped. The doubled quotes of the
    // CSV come out as single ones.
    QTest::newRow("Outlook CSV")
        << QStringList{QStringLiteral("import"), f + QStringLiteral("/csv/outlook.csv")} << 1 << 0
        << record({{},
                   QStringLiteral("Mary Jones"),
                   {},
                   QStringLiteral("1975-11-30"),
                   QStringLiteral("10 Downing St"),
                   QStringLiteral("+44 7700 900000"),
                   QStringLiteral("mary@example.co.uk"),
                   {},
                   QStringLiteral("Likes \"tea\"\nBusiness Phone: +44 20 7946 0000")});
    // No --encoding is given, so the import has to find out by itself that the bytes are Big5. The
    // remark 許功蓋 checks that a second byte equal to a backslash is not treated as an escape.
    QTest::newRow("Big5 CSV, detected")
        << QStringList{QStringLiteral("import"), f + QStringLiteral("/csv/big5.csv")} << 1 << 0
        << record({QStringLiteral("林小美"),
                   QStringLiteral("Mei Lin"),
                   QStringLiteral("女"),
                   QStringLiteral("1990-01-02"),
                   QStringLiteral("高雄市前金區"),
                   QStringLiteral("07-123-4567"),
                   QStringLiteral("mei@example.tw"),
                   {},
                   QStringLiteral("許功蓋")});
}

// Rows of importsEachFormat_data() for Access files, Jet 3, Jet 4 and ACE.
static void addAccessFileRows(const QString& f) {
    // Two columns are mapped to ENAME. The first one fills it with "Nancy"; the second is not
    // joined to it but goes to the remark under its column name, as "LastName: Davolio". The birth
    // date is expected in the form year-month-day, without a time.
    QTest::newRow("Jet 3 with a mapping")
        << QStringList{QStringLiteral("import"),
                       f + QStringLiteral("/jet/nwind.mdb"),
                       QStringLiteral("--table"),
                       QStringLiteral("Employees"),
                       QStringLiteral("--map"),
                       QStringLiteral("ENAME=FirstName,ENAME=LastName,BDAY=BirthDate,TP=HomePhone,"
                                      "ADDRESS=City")}
        << 9 << 0
        << record({{},
                   QStringLiteral("Nancy"),
                   {},
                   QStringLiteral("1948-12-08"),
                   QStringLiteral("Seattle"),
                   QStringLiteral("(206) 555-9857"),
                   {},
                   {},
                   QStringLiteral("LastName: Davolio")});
    // No --table is given here, so the import has to settle on a table by itself. Six rows are
    // expected, and the one at index 1 is compared.
    QTest::newRow("Jet 4") << QStringList{QStringLiteral("import"),
                                          f + QStringLiteral("/jet/DateTestDatabase.mdb"),
                                          QStringLiteral("--map"),
                                          QStringLiteral("ENAME=ShortTextCol,REMARK=LongTextCol")}
                           << 6 << 1
                           << record({{},
                                      QStringLiteral("Year 1999"),
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      QStringLiteral("Year 9999")});
    // A count of -1 tells importsEachFormat() not to check the number of contacts; just the first
    // one is compared.
    QTest::newRow("ACE")
        << QStringList{QStringLiteral("import"), f + QStringLiteral("/jet/ASampleDatabase.accdb"),
                       QStringLiteral("--map"), QStringLiteral("ENAME=Make,ADDRESS=Owner")}
        << -1 << 0 << record({{}, QStringLiteral("GEO Rocket"), {}, {}, QStringLiteral("Sales")});
}

// The columns have to be added before any row, and each row must stream its values in this order
// and with these types, or Qt Test stops with an assertion. Both helpers add to this one table.
void tst_ExchangeCommandLine::importsEachFormat_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<ContactRecord>("expected");
    const QString f = QStringLiteral(CORVILO_EXCHANGE_FIXTURES);
    addTextFileRows(f);
    addAccessFileRows(f);
}

void tst_ExchangeCommandLine::importsEachFormat() {
    QFETCH(QStringList, arguments);
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(ContactRecord, expected);
    ExchangeProgram program;
    const ExchangeProgram::Run run = program.run(arguments);
    // The exit code comes first, since a failed import explains itself in `err`, which is then
    // printed with the failure.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith(QStringLiteral("已匯入 ")), qPrintable(run.out));
    const auto contacts = program.contacts();
    // A negative count means that the row does not state how many contacts the file holds.
    if (count >= 0) QCOMPARE(static_cast<int>(contacts.size()), count);
    // Guards the next line: operator[] past the end would crash the test program instead of
    // failing this one row.
    QVERIFY(static_cast<int>(contacts.size()) > index);
    QCOMPARE(contacts[static_cast<size_t>(index)], expected);
}

// Imports with `map` a file of one contact, whose header has columns with the characters
// --map escapes in their names, two columns named alike, and the name columns Google writes.
static ExchangeProgram::Run importColumnsFile(const ExchangeProgram& program, const QString& map) {
    const QString file = program.path(QStringLiteral("columns.csv"));
    // Header and row both have 11 values; a row with another number of values than the header
    // would be refused before the mapping is tried. The first part of the header is a raw string
    // so that the backslashes in `C:\notes` and `x\` stand as they are; the parts with \r\n must
    // be ordinary strings. "Phone, mobile" is quoted because of its comma.
    writeFile(file,
              QByteArray(R"(中文姓名,"Phone, mobile",a=b,C:\notes,x\,Phone,Phone,Item#2,@handle,)"
                         "Given Name,Family Name\r\n"
                         "王小明,0912,v@w,one,two,02-1,02-2,i2,@wang,Ming,Wang\r\n"));
    // The map is passed as one argument with no shell in between, so its backslashes need no
    // further escaping.
    return program.run({QStringLiteral("import"), file, QStringLiteral("--map"), map});
}

// --map names any column the window's lists can choose: a comma, an equals sign, a
// backslash, a "#" or a leading "@" in its name escaped with a backslash (a backslash
// before anything else is itself), the N-th of the columns named alike as COLUMN#N, and
// the name the name columns make up as @name.
void tst_ExchangeCommandLine::mapNamesAnyColumn_data() {
    QTest::addColumn<QString>("map");
    QTest::addColumn<ContactRecord>("expected");
    // The expected contact has the Chinese name and one further field. As whole records are
    // compared, a value that lands in a second field as well, or in the remark, fails the case.
    const auto withName = [](int field, const QString& value) {
        ContactRecord contact = record({QStringLiteral("王小明")});
        contact[field] = value;
        return contact;
    };
    using namespace corvilo::data;
    // Without the backslash the comma would end the entry, leaving a column "Phone" and a second
    // entry " mobile" that has no equals sign.
    QTest::newRow("comma") << QStringLiteral(R"(CNAME=中文姓名,TP=Phone\, mobile)")
                           << withName(kTp, QStringLiteral("0912"));
    QTest::newRow("equals sign, escaped") << QStringLiteral(R"(CNAME=中文姓名,EMAIL=a\=b)")
                                          << withName(kEmail, QStringLiteral("v@w"));
    // The first equals sign parts the field from the column, so in `EMAIL=a=b` the rest, `a=b`, is
    // the column's name even without an escape.
    QTest::newRow("equals sign, as it stands")
        << QStringLiteral(R"(CNAME=中文姓名,EMAIL=a=b)") << withName(kEmail, QStringLiteral("v@w"));
    QTest::newRow("backslash, escaped") << QStringLiteral(R"(CNAME=中文姓名,REMARK=C:\\notes)")
                                        << withName(kRemark, QStringLiteral("one"));
    // A backslash before "n" escapes nothing and stays part of the name, so `C:\notes` and
    // `C:\\notes` name the same column.
    QTest::newRow("backslash, as it stands") << QStringLiteral(R"(CNAME=中文姓名,REMARK=C:\notes)")
                                             << withName(kRemark, QStringLiteral("one"));
    // The column is put first on purpose: `x\\` is an escaped backslash, after which the comma
    // still separates. With one backslash, `x\,CNAME` would escape the comma and the two entries
    // would run together.
    QTest::newRow("backslash at the end, escaped") << QStringLiteral(R"(REMARK=x\\,CNAME=中文姓名)")
                                                   << withName(kRemark, QStringLiteral("two"));
    // At the very end of the map no character follows the backslash, so it stands for itself and
    // the column is `x\`.
    QTest::newRow("backslash at the end, as it stands")
        << QStringLiteral(R"(CNAME=中文姓名,REMARK=x\)")
        << withName(kRemark, QStringLiteral("two"));
    // A name that two columns share, given without a number, means the first of them: 02-1, not
    // 02-2.
    QTest::newRow("first of two alike")
        << QStringLiteral("CNAME=中文姓名,TP=Phone") << withName(kTp, QStringLiteral("02-1"));
    QTest::newRow("first of two alike, numbered")
        << QStringLiteral("CNAME=中文姓名,TP=Phone#1") << withName(kTp, QStringLiteral("02-1"));
    QTest::newRow("second of two alike")
        << QStringLiteral("CNAME=中文姓名,TP=Phone#2") << withName(kTp, QStringLiteral("02-2"));
    // Column names are compared without regard to case, also when they are followed by a number.
    QTest::newRow("second of two alike, in another case")
        << QStringLiteral("CNAME=中文姓名,TP=phone#2") << withName(kTp, QStringLiteral("02-2"));
    // The escaped sign belongs to the name, so this is the column "Item#2" and not the second of
    // two columns "Item"; mapRefusals_data() has the same text without the backslash.
    QTest::newRow("number sign, escaped") << QStringLiteral(R"(CNAME=中文姓名,REMARK=Item\#2)")
                                          << withName(kRemark, QStringLiteral("i2"));
    // Just the last "#" with its number is taken as the count: `Item#2#1` is the first column
    // named "Item#2".
    QTest::newRow("number sign of the name, numbered")
        << QStringLiteral("CNAME=中文姓名,REMARK=Item#2#1")
        << withName(kRemark, QStringLiteral("i2"));
    // The backslash keeps "@handle" from being read as a keyword, which mapRefusals_data() shows
    // to be refused.
    QTest::newRow("at sign, escaped") << QStringLiteral(R"(CNAME=中文姓名,ICQ=\@handle)")
                                      << withName(kIcq, QStringLiteral("@wang"));
    // The name is made of the columns Given Name and Family Name, "Ming" and "Wang". TP is mapped
    // as well to show that @name goes together with ordinary columns.
    QTest::newRow("composed name into ENAME")
        << QStringLiteral("ENAME=@name,TP=Phone#2")
        << record({{}, QStringLiteral("Ming Wang"), {}, {}, {}, QStringLiteral("02-2")});
    // With @name in both fields the script of the name decides: "Ming Wang" is in Latin letters
    // and fills ENAME alone. The spelling with capitals and the spaces around the second one check
    // that neither matters.
    QTest::newRow("composed name for both, by its script")
        << QStringLiteral("CNAME=@NAME,ENAME= @name ") << record({{}, QStringLiteral("Ming Wang")});
    // With CNAME as the only target the name goes there even though it is in Latin letters;
    // nothing is lost for want of an ENAME entry.
    QTest::newRow("composed name into CNAME")
        << QStringLiteral("CNAME=@name") << record({QStringLiteral("Ming Wang")});
}

void tst_ExchangeCommandLine::mapNamesAnyColumn() {
    QFETCH(QString, map);
    QFETCH(ContactRecord, expected);
    ExchangeProgram program;
    const ExchangeProgram::Run run = importColumnsFile(program, map);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const auto contacts = program.contacts();
    // Has to come before contacts[0] is read, which would be out of bounds if nothing was stored.
    QCOMPARE(contacts.size(), size_t(1));
    QCOMPARE(contacts[0], expected);
}

// A --map that is malformed is a usage error; one naming what the source lacks is refused.
// Either says why and stores nothing.
void tst_ExchangeCommandLine::mapRefusals_data() {
    // Exit code 2 stands for a map that is wrong whatever the source is, 1 for a well-formed map
    // that does not fit this file. The message is a part of the error text, compared as it stands.
    QTest::addColumn<QString>("map");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("keyword we do not know")
        << QStringLiteral("CNAME=@handle") << 2 << QStringLiteral("不認得「@handle」");
    // The mapping of CNAME is a good one, so it is the entry TP=@name alone that makes the whole
    // map a usage error.
    QTest::newRow("composed name into another field")
        << QStringLiteral("CNAME=中文姓名,TP=@name") << 2
        << QStringLiteral("只能填入 CNAME 或 ENAME");
    QTest::newRow("column number 0")
        << QStringLiteral("TP=Phone#0") << 2 << QStringLiteral("同名的欄由 #1 數起");
    // The number does not fit in 32 bits. It must be refused like 0 and not wrap round to some
    // column that exists.
    QTest::newRow("column number too large")
        << QStringLiteral("TP=Phone#99999999999") << 2 << QStringLiteral("同名的欄由 #1 數起");
    // "Phone" is the name of two columns of the file, so #3 is well-formed but finds nothing, and
    // the exit code is 1.
    QTest::newRow("third of two alike")
        << QStringLiteral("TP=Phone#3") << 1 << QStringLiteral("來源沒有第 3 個「Phone」欄");
    // Unescaped, `Item#2` asks for the second column named "Item". The file has none, though it
    // does have a column whose whole name is "Item#2"; the import must not fall back to it.
    QTest::newRow("number sign of the name, unescaped")
        << QStringLiteral("REMARK=Item#2") << 1 << QStringLiteral("來源沒有第 2 個「Item」欄");
}

void tst_ExchangeCommandLine::mapRefusals() {
    QFETCH(QString, map);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    ExchangeProgram program;
    const ExchangeProgram::Run run = importColumnsFile(program, map);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QCOMPARE(program.contacts().size(), size_t(0));
}

// An Access table has no name columns of another address book to make a name of.
void tst_ExchangeCommandLine::composedNameNeedsNameColumns() {
    ExchangeProgram program;
    const ExchangeProgram::Run run = program.run(
        {QStringLiteral("import"), QStringLiteral(CORVILO_EXCHANGE_FIXTURES "/jet/nwind.mdb"),
         QStringLiteral("--table"), QStringLiteral("Employees"), QStringLiteral("--map"),
         QStringLiteral("ENAME=@name")});
    // The code is 1 and not 2: the map itself is well-formed, and only the table shows that no
    // name can be made.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("來源沒有可組成姓名的欄")), qPrintable(run.err));
    QCOMPARE(program.contacts().size(), size_t(0));
}

// A --map that names no column would make every row an empty contact: refused.
void tst_ExchangeCommandLine::mapOfNothingStoresNothing() {
    ExchangeProgram program;
    const QString file = program.path(QStringLiteral("contacts.csv"));
    writeFile(file, "CNAME,TP\r\nA,1\r\n");
    // One map has no entry at all and the other just a separator. Both get past the reading of the
    // options and end with exit code 1, not with the 2 of a usage error. The same program is used
    // twice, so the second round also finds nothing stored by the first.
    for (const QString& map : {QString(), QStringLiteral(",")}) {
        const ExchangeProgram::Run run =
            program.run({QStringLiteral("import"), file, QStringLiteral("--map"), map});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("沒有資料可匯入")), qPrintable(run.err));
        QCOMPARE(program.contacts().size(), size_t(0));
    }
}

// Jet 3 keeps text in a Windows code page: Northwind's is CP1252, not Traditional Chinese.
void tst_ExchangeCommandLine::jetCodePageCanBeChosen() {
    const QString file = QStringLiteral(CORVILO_EXCHANGE_FIXTURES "/jet/nwind.mdb");
    // Both runs below use the same table and columns, so the code page is all that can make their
    // contacts differ.
    const QStringList mapping{QStringLiteral("--table"), QStringLiteral("Customers"),
                              QStringLiteral("--map"),
                              QStringLiteral("ENAME=ContactName,ADDRESS=Address")};
    ExchangeProgram western;
    QCOMPARE(western
                 .run(QStringList{QStringLiteral("import"), file, QStringLiteral("--encoding"),
                                  QStringLiteral("cp1252")} +
                      mapping)
                 .exitCode,
             0);
    const auto contacts = western.contacts();
    // The number is checked before contacts[1] is read, both here and as the basis of the
    // comparison at the end.
    QCOMPARE(contacts.size(), size_t(91));
    // The "ó" is the character that tells: it lies outside ASCII, so it comes out right only when
    // the file's bytes are read as CP1252.
    QCOMPARE(contacts[1][corvilo::data::kAddress], QStringLiteral("Avda. de la Constitución 2222"));
    ExchangeProgram chinese;
    QCOMPARE(chinese.run(QStringList{QStringLiteral("import"), file} + mapping).exitCode, 0);
    // Without --encoding the same bytes give another text. If both were equal, the option would
    // have had no effect and the check above would prove little.
    QVERIFY(chinese.contacts()[1][corvilo::data::kAddress] != contacts[1][corvilo::data::kAddress]);
}

// Access can encode a Jet 3 or Jet 4 file's pages with the database key; libmdb decodes
// them with the key in the header, so such a file gives the same contacts as before.
void tst_ExchangeCommandLine::jetFilesEncodedWithTheirKeyReadAsPlain_data() {
    // The sample is named relative to the fixtures folder. The options are passed to the run on
    // the plain file and to the runs on the encoded ones alike.
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("Jet 3") << QStringLiteral("jet/nwind.mdb")
                           << QStringList{QStringLiteral("--table"), QStringLiteral("Customers"),
                                          QStringLiteral("--map"),
                                          QStringLiteral("ENAME=ContactName,ADDRESS=Address,"
                                                         "TP=Phone,REMARK=CompanyName")};
    // The mapping includes a date column besides two text columns, so the decoded pages are
    // checked for more than text.
    QTest::newRow("Jet 4") << QStringLiteral("jet/DateTestDatabase.mdb")
                           << QStringList{QStringLiteral("--map"),
                                          QStringLiteral("ENAME=ShortTextCol,REMARK=LongTextCol,"
                                                         "BDAY=DateCol")};
}

void tst_ExchangeCommandLine::jetFilesEncodedWithTheirKeyReadAsPlain() {
    QFETCH(QString, sample);
    QFETCH(QStringList, options);
    // The bytes of the unencoded sample, from which both encoded files below are made.
    const QByteArray plain = ExchangeFixtures::read(sample);
    ExchangeProgram before;
    QCOMPARE(
        before.run(QStringList{QStringLiteral("import"), ExchangeFixtures::path(sample)} + options)
            .exitCode,
        0);
    const auto contacts = before.contacts();
    // Guards the comparison further down: two empty lists would be equal as well and prove
    // nothing.
    QVERIFY(contacts.size() > 1);

    // A second program with a data file of its own. In the first one all contacts of the encoded
    // file would be skipped as duplicates.
    ExchangeProgram encoded;
    const QString file = encoded.path(QStringLiteral("encoded.mdb"));
    writeFile(file, ExchangeFixtures::withDatabaseKey(plain, 0x3ba0175c));
    const ExchangeProgram::Run run =
        encoded.run(QStringList{QStringLiteral("import"), file} + options);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // All contacts are compared, in their order and with all fields, so one page decoded wrongly
    // is enough to fail.
    QCOMPARE(encoded.contacts(), contacts);

    // The pages are encoded indeed: without the key they are no database.
    ExchangeProgram keyless;
    const QString withoutKey = keyless.path(QStringLiteral("keyless.mdb"));
    // The last argument, false, leaves the key out of the header while the pages are encoded as
    // before. That this file is refused shows that the run above really had to decode.
    writeFile(withoutKey, ExchangeFixtures::withDatabaseKey(plain, 0x3ba0175c, false));
    QCOMPARE(keyless.run(QStringList{QStringLiteral("import"), withoutKey} + options).exitCode, 1);
    QCOMPARE(keyless.contacts().size(), size_t(0));
}

// libmdb prints its own lines about a file it cannot read; they stay off the terminal, and
// what they say is told in our one message. Rows libmdb finds damaged it reads on past,
// only printing so: the import fails instead of storing what it guessed.
void tst_ExchangeCommandLine::damagedJetFilesSayWhyInOurMessageAlone_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    const QByteArray nwind = ExchangeFixtures::read(QStringLiteral("jet/nwind.mdb"));
    // Jet 3 pages have 2048 bytes, so the first four are left: enough for the file to be
    // recognized as Access, too few for its table list. The expected text starts after the file's
    // name, which differs from run to run.
    QTest::newRow("cut within its table list")
        << nwind.left(8192) << QStringLiteral("的資料表清單,檔案可能已損壞(mdbtools:");
    QByteArray scrambled = nwind;
    // The first 4096 bytes, two pages, stay whole so that the file is still taken for Jet 3. From
    // there on every seventh byte is changed; XOR with a value other than 0 cannot leave a byte as
    // it was.
    for (qsizetype i = 4096; i < scrambled.size(); i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    QTest::newRow("table definitions damaged")
        << scrambled << QStringLiteral("檔案可能已損壞(mdbtools:");
    // The definition of the table is readable here and the first row too; the message names row 2.
    // So the import is already under way when the damage shows, and has to give up what it has
    // read.
    QTest::newRow("rows of the table damaged")
        << ExchangeFixtures::nwindWithDamagedEmployees()
        << QStringLiteral("讀取資料表「Employees」的第 2 列時出錯,檔案可能已損壞(mdbtools:");
}

void tst_ExchangeCommandLine::damagedJetFilesSayWhyInOurMessageAlone() {
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    ExchangeProgram program;
    // The folder of the data file has to exist before TestDatabase::create() writes into it.
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    TestDatabase::create(program.dataFile(), TestDatabase::numbered(3));
    // The hash is taken before the import so that at the end the data file can be compared byte
    // for byte, which says more than a count of its three contacts.
    const QByteArray before = TestDatabase::fileHash(program.dataFile());
    const QString file = program.path(QStringLiteral("damaged.mdb"));
    writeFile(file, data);
    const ExchangeProgram::Run run = program.run(
        {QStringLiteral("import"), file, QStringLiteral("--table"), QStringLiteral("Employees"),
         QStringLiteral("--map"), QStringLiteral("ENAME=FirstName,REMARK=Notes")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Tells that libmdb's own words are part of the message, in the brackets that name mdbtools.
    QVERIFY2(run.err.contains(QStringLiteral("(mdbtools:")), qPrintable(run.err));
    // One line, ours: libmdb's lines would stand on their own.
    QVERIFY2(run.err.count(u'\n') == 1 && run.err.endsWith(u'\n'), qPrintable(run.err));
    // The three openings the messages may have: the quoted file name, "cannot" or "reading". A
    // line that libmdb printed itself would start otherwise.
    QVERIFY2(run.err.startsWith(u'「') || run.err.startsWith(QStringLiteral("無法")) ||
                 run.err.startsWith(QStringLiteral("讀取")),
             qPrintable(run.err));
    // A refused import prints nothing on standard output, so a script reading it cannot take the
    // failure for a result.
    QVERIFY(run.out.isEmpty());
    QCOMPARE(TestDatabase::fileHash(program.dataFile()), before);
}

void tst_ExchangeCommandLine::exportAndImportGiveTheSameContacts_data() {
    // The suffix becomes the name of the exported file, and the import later gets no --format or
    // --encoding: it has to recognize each of these files from its name and content.
    QTest::addColumn<QStringList>("exportArguments");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("vCard 3.0") << QStringList{QStringLiteral("--format"), QStringLiteral("vcard3")}
                               << "vcf";
    QTest::newRow("vCard 4.0") << QStringList{QStringLiteral("--format"), QStringLiteral("vcard4")}
                               << "vcf";
    QTest::newRow("CSV UTF-8") << QStringList{QStringLiteral("--format"), QStringLiteral("csv")}
                               << "csv";
    // The one case whose encoding cannot hold every character of awkwardRows(); the test replaces
    // one value for it.
    QTest::newRow("CSV Big5") << QStringList{QStringLiteral("--format"), QStringLiteral("csv"),
                                             QStringLiteral("--encoding"), QStringLiteral("big5")}
                              << "csv";
}

void tst_ExchangeCommandLine::exportAndImportGiveTheSameContacts() {
    QFETCH(QStringList, exportArguments);
    QFETCH(QString, suffix);
    std::vector<TestDatabase::Row> rows = awkwardRows();
    // Big5 cannot hold the emoji, and an export stops at a character it cannot write, as
    // exportFaultsLeaveNoFile() checks. So the remark of the first row, field 8, loses its two
    // characters beyond U+FFFF here and keeps its quotes, backslash, separators and line break.
    if (exportArguments.contains(QStringLiteral("big5")))
        rows[0][8] = QStringLiteral("引號 \"q\" 反斜線 \\ 分號 ; 逗號 ,\n第二行");
    ExchangeProgram from;
    QVERIFY(QDir().mkpath(QFileInfo(from.dataFile()).path()));
    TestDatabase::create(from.dataFile(), rows);
    const QByteArray before = TestDatabase::fileHash(from.dataFile());
    const QString file = from.path(QStringLiteral("contacts.") + suffix);
    const ExchangeProgram::Run exported =
        from.run(QStringList{QStringLiteral("export"), file} + exportArguments);
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
    // Compares the whole line, with the count of the three rows and the path as it was given on
    // the command line.
    QCOMPARE(exported.out.trimmed(), QStringLiteral("已匯出 3 筆聯絡人到 %1").arg(file));
    if (suffix == u"vcf") {
        // The first vCard export gives the contacts their UIDs, in a table of their own:
        // the contacts stay as they were, and the next export changes nothing at all.
        const auto kept = from.contacts();
        QCOMPARE(kept.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) QCOMPARE(kept[i], fromRow(rows[i]));
        const QByteArray afterFirst = TestDatabase::fileHash(from.dataFile());
        // The same command again, onto the file that now exists: replacing an earlier export has
        // to work too. The UIDs are already stored, so this time the data file must stay identical
        // to the byte.
        QCOMPARE(from.run(QStringList{QStringLiteral("export"), file} + exportArguments).exitCode,
                 0);
        QCOMPARE(TestDatabase::fileHash(from.dataFile()), afterFirst);
    } else {
        // A CSV has no UIDs, so exporting one must leave the data file as it was from the first
        // time on.
        QCOMPARE(TestDatabase::fileHash(from.dataFile()), before);
    }
    // CSV in UTF-8 starts with the byte order mark EF BB BF. A Big5 file has no such mark, so that
    // case is left out.
    if (suffix == u"csv" && !exportArguments.contains(QStringLiteral("big5"))) {
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(csv.read(3) == "\xEF\xBB\xBF");
    }

    // The import goes into a second, empty book; in the first one all three contacts would count
    // as duplicates and nothing would be tested.
    ExchangeProgram to;
    const ExchangeProgram::Run imported = to.run({QStringLiteral("import"), file});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    const auto contacts = to.contacts();
    QCOMPARE(contacts.size(), rows.size());
    // Compared by position, so the order of the contacts has to survive the way out and back as
    // well.
    for (size_t i = 0; i < rows.size(); ++i) QCOMPARE(contacts[i], fromRow(rows[i]));
}

void tst_ExchangeCommandLine::duplicatesAreSkippedAndCounted() {
    ExchangeProgram program;
    const QString file = QStringLiteral(CORVILO_EXCHANGE_FIXTURES "/vcard/old-phone-21-big5.vcf");
    // The whole line is compared, which also shows that no count of bad contacts is printed when
    // there are none.
    QCOMPARE(program.run({QStringLiteral("import"), file}).out.trimmed(),
             QStringLiteral("已匯入 2 筆,略過重複 0 筆"));
    // The same file a second time: both contacts are already stored, so 0 are added and 2 are
    // skipped.
    QCOMPARE(program.run({QStringLiteral("import"), file}).out.trimmed(),
             QStringLiteral("已匯入 0 筆,略過重複 2 筆"));
    QByteArray twice = ExchangeFixtures::read(QStringLiteral("vcard/android-21.vcf"));
    // The file's one card now stands in it twice. The second copy has no equal in the data file
    // from before the import, so it is skipped only if contacts are also compared with those read
    // earlier from the same file.
    twice += twice;
    writeFile(program.path(QStringLiteral("twice.vcf")), twice);
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("import"), program.path(QStringLiteral("twice.vcf"))});
    QVERIFY(run.out.startsWith(QStringLiteral("已匯入 1 筆,略過重複 1 筆")));
    // Two contacts of the first file and one of the doubled one; the second run of the first file
    // and the second copy added nothing.
    QCOMPARE(program.contacts().size(), size_t(3));
}

void tst_ExchangeCommandLine::badInputStoresNothing_data() {
    // The name matters as much as the data: no --format is given, so the suffix tells the import
    // what to take the file for. The message is a part of the expected error.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty vCard") << "empty.vcf" << QByteArray()
                                 << QStringLiteral("檔案中沒有任何聯絡人");
    QTest::newRow("empty CSV") << "empty.csv" << QByteArray()
                               << QStringLiteral("檔案中沒有任何聯絡人");
    QByteArray random(8192, Qt::Uninitialized);
    // The fixed seed gives the same 8192 bytes in every run, so a failure can be repeated. The
    // three cases below use them under different names.
    QRandomGenerator generator(7);
    for (char& c : random) c = static_cast<char>(generator.bounded(256));
    // With no suffix to go by, only the content could tell the format, and it does not.
    QTest::newRow("random bytes, no suffix") << "random" << random << QStringLiteral("無法判斷");
    QTest::newRow("random bytes as vCard")
        << "random.vcf" << random << QStringLiteral("不是 vCard");
    QTest::newRow("random bytes as Access")
        << "random.mdb" << random << QStringLiteral("不是 Access 資料庫");
    const QByteArray good = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Good\r\nEND:VCARD\r\n";
    QTest::newRow("no END:VCARD") << "cut.vcf" << good + "BEGIN:VCARD\r\nFN:Cut\r\n"
                                  << QStringLiteral("沒有 END:VCARD");
    // The value ends with the "=" that announces a further line, and then the file ends. The
    // reader has to report the card as unfinished, named by its first line, instead of waiting for
    // the continuation.
    QTest::newRow("QP soft break at the end")
        << "qp.vcf" << good + "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:abc="
        << QStringLiteral("第 5 行開始的聯絡人沒有 END:VCARD");
    QTest::newRow("invalid CHARSET")
        << "charset.vcf" << good + "BEGIN:VCARD\r\nFN;CHARSET=X-NONE:a\r\nEND:VCARD\r\n"
        << QStringLiteral("字元集「X-NONE」無法辨認");
    // A single line of 10 * 1024 * 1024 = 10485760 characters. It has to be read to its end, since
    // the message tells the true length, and is then refused for exceeding the limit of 65535.
    QByteArray longLine =
        good + "BEGIN:VCARD\r\nFN:Long\r\nNOTE:" + QByteArray(qsizetype{10} * 1024 * 1024, 'x') +
        "\r\nEND:VCARD\r\n";
    QTest::newRow("10 MB line") << "long.vcf" << longLine
                                << QStringLiteral("備註有 10485760 個字,超過上限 65535 個字");
    QTest::newRow("CSV row with more columns")
        << "more.csv" << QByteArray("CNAME,TP\r\nA,1\r\nB,2,3\r\n")
        << QStringLiteral("第 3 行有 3 欄,標題卻有 2 欄");
    QTest::newRow("CSV row with fewer columns")
        << "fewer.csv" << QByteArray("CNAME,TP\r\nA,1\r\nB\r\n")
        << QStringLiteral("第 3 行有 1 欄,標題卻有 2 欄");
    QTest::newRow("CSV with an open quote")
        << "quote.csv" << QByteArray("CNAME,TP\r\nA,\"1\r\n") << QStringLiteral("引號沒有結束");
    // If no header is known there is nothing to put in any field, so the row must not become an
    // empty contact.
    QTest::newRow("CSV header nothing matches")
        << "header.csv" << QByteArray("foo,bar\r\n1,2\r\n") << QStringLiteral("標題沒有一欄認得");
    QByteArray nwind = ExchangeFixtures::read(QStringLiteral("jet/nwind.mdb"));
    // For this file and the scrambled one below just the opening quote of a message is expected;
    // damagedJetFilesSayWhyInOurMessageAlone() checks the wording for the same two kinds of
    // damage.
    QTest::newRow("Jet file cut short") << "cut.mdb" << nwind.left(8192) << QStringLiteral("「");
    QByteArray scrambled = nwind;
    for (qsizetype i = 4096; i < scrambled.size(); i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    QTest::newRow("Jet file damaged") << "damaged.mdb" << scrambled << QStringLiteral("「");
    // The Jet 3 password is given as one byte per letter, the Jet 4 one below as two.
    QTest::newRow("Jet 3 file with a database password")
        << "password3.mdb" << ExchangeFixtures::withPassword(nwind, "corvilo")
        << QStringLiteral("受密碼保護");
    // Seven letters of two bytes each make 14. The length has to be passed, since QByteArray would
    // otherwise end the password at the first zero byte, after one letter.
    QTest::newRow("Jet 4 file with a database password")
        << "password4.mdb"
        << ExchangeFixtures::withPassword(
               ExchangeFixtures::read(QStringLiteral("jet/DateTestDatabase.mdb")),
               QByteArray("c\0o\0r\0v\0i\0l\0o\0", 14))
        << QStringLiteral("受密碼保護");
    // A file protected this way is encrypted as a whole, unlike the two above. The message adds
    // that in brackets, and it is the same for both kinds of encryption.
    QTest::newRow("ACE file encrypted with a password, RC4 CryptoAPI")
        << "encrypted2007.accdb"
        << ExchangeFixtures::encryptedAccdb(ExchangeFixtures::OfficeEncryption::Rc4CryptoApi)
        << QStringLiteral("受密碼保護(以資料庫密碼加密)");
    QTest::newRow("ACE file encrypted with a password, agile")
        << "encrypted2010.accdb"
        << ExchangeFixtures::encryptedAccdb(ExchangeFixtures::OfficeEncryption::Agile)
        << QStringLiteral("受密碼保護(以資料庫密碼加密)");
}

void tst_ExchangeCommandLine::badInputStoresNothing() {
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    ExchangeProgram program;
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    TestDatabase::create(program.dataFile(), TestDatabase::numbered(3));
    const QByteArray before = TestDatabase::fileHash(program.dataFile());
    writeFile(program.path(name), data);
    QStringList arguments{QStringLiteral("import"), program.path(name)};
    // With the table named, an Access case fails because of the file itself and not because the
    // import could not tell which table to take.
    if (name.endsWith(u".mdb"))
        arguments << QStringLiteral("--table") << QStringLiteral("Employees");
    const ExchangeProgram::Run run = program.run(arguments);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(TestDatabase::fileHash(program.dataFile()), before);
    // The folder must hold the data file alone: no journal and no temporary file may be left
    // beside it after the refusal.
    QCOMPARE(entries(QFileInfo(program.dataFile()).path()),
             QStringList{QStringLiteral("data.mdb")});
}

void tst_ExchangeCommandLine::skipBadImportsTheGoodOnes() {
    ExchangeProgram program;
    writeFile(
        program.path(QStringLiteral("mixed.vcf")),
        "BEGIN:VCARD\r\nFN:One\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN;CHARSET=NONE:Two\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:Three\r\nEND:VCARD\r\n");
    const QStringList arguments{QStringLiteral("import"),
                                program.path(QStringLiteral("mixed.vcf"))};
    // The first run has no --skip-bad. The good card before the bad one is not stored either: an
    // import stores everything or nothing.
    const ExchangeProgram::Run refused = program.run(arguments);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("第 5 行的字元集「NONE」無法辨認")),
             qPrintable(refused.err));
    QCOMPARE(program.contacts().size(), size_t(0));
    // The same arguments plus the option, on a data file that is still empty, so neither good card
    // can count as a duplicate.
    const ExchangeProgram::Run skipped =
        program.run(arguments + QStringList{QStringLiteral("--skip-bad")});
    QCOMPARE(skipped.exitCode, 0);
    QCOMPARE(skipped.out.trimmed(), QStringLiteral("已匯入 2 筆,略過重複 0 筆,略過有問題的 1 筆"));
    // The contact passed over is still named on standard error, though the exit code is 0.
    QVERIFY(skipped.err.contains(QStringLiteral("第 5 行")));
    QCOMPARE(program.contacts().size(), size_t(2));
}

// Contacts are stored in batches inside the one transaction: a fault after several
// batches still leaves nothing.
void tst_ExchangeCommandLine::aLateBadContactStoresNothingOfTheEarlierBatches() {
    ExchangeProgram program;
    QByteArray cards;
    for (int i = 0; i < 2500; ++i)
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Contact " + QByteArray::number(i) +
                 "\r\nEND:VCARD\r\n";
    // The name has 300 characters where 255 are allowed. The card is well-formed otherwise, so it
    // is the length check that stops the import and not the parser.
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + QByteArray(300, 'x') + "\r\nEND:VCARD\r\n";
    writeFile(program.path(QStringLiteral("late.vcf")), cards);
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("import"), program.path(QStringLiteral("late.vcf"))});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("第 10001 行的聯絡人「") + QString(300, u'x') +
                              QStringLiteral("」的英文姓名有 300 個字,超過上限 255 個字")),
             qPrintable(run.err));
    // All 2500 good contacts are gone as well; a transaction for each batch would have left some
    // of them.
    QCOMPARE(program.contacts().size(), size_t(0));
}

void tst_ExchangeCommandLine::dryRunWritesNothing() {
    ExchangeProgram program;
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    // The one stored contact equals one of the two in the fixture, so the run has to count one to
    // import and one duplicate. A dry run that did not look at the stored contacts would say 2 and
    // 0.
    TestDatabase::create(
        program.dataFile(),
        {TestDatabase::Row{QStringLiteral("林小美"), QStringLiteral(""), QStringLiteral(""),
                           QStringLiteral(""), QStringLiteral(""), QStringLiteral("07-123-4567"),
                           QStringLiteral(""), QStringLiteral(""), QStringLiteral("")}});
    const QByteArray before = TestDatabase::fileHash(program.dataFile());
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("import"),
                     QStringLiteral(CORVILO_EXCHANGE_FIXTURES "/vcard/old-phone-21-big5.vcf"),
                     QStringLiteral("--dry-run")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), QStringLiteral("可匯入 1 筆,略過重複 1 筆"));
    // Compared by hash and not by count: a dry run may not touch the file even in a way that
    // leaves the contacts the same.
    QCOMPARE(TestDatabase::fileHash(program.dataFile()), before);
}

void tst_ExchangeCommandLine::exportFaultsLeaveNoFile_data() {
    // The word tells the test below which fault to set up and which message to expect.
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder does not exist") << "missing";
    QTest::newRow("folder may not be written") << "immutable";
    QTest::newRow("character Big5 cannot hold") << "big5";
    QTest::newRow("control character in a vCard") << "control";
}

void tst_ExchangeCommandLine::exportFaultsLeaveNoFile() {
    QFETCH(QString, fault);
    ExchangeProgram program;
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    // The name has "ß", which BIG5-HKSCS lacks; the other faults do not mind it. For "control" the
    // remark has a vertical tab. That string is written in two pieces because a hexadecimal escape
    // takes all hex digits that follow it, and the "b" of "break" would become part of it.
    TestDatabase::create(
        program.dataFile(),
        {TestDatabase::Row{QStringLiteral("Grüße"), QStringLiteral(""), QStringLiteral(""),
                           QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                           QStringLiteral(""), QStringLiteral(""),
                           fault == u"control" ? QStringLiteral("line\x0b"
                                                                "break")
                                               : QString()}});
    // A folder apart from the data file's, so that entries() at the end sees what the export left
    // and nothing else.
    const QString folder = program.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/contacts.csv");
    // An export replaces a file of that name. It may do so only once the new one is complete, so
    // on each fault this text has to be there still.
    writeFile(target, "the file that was there");
    QStringList arguments{QStringLiteral("export"), target, QStringLiteral("--format"),
                          QStringLiteral("csv")};
    QString message;
    if (fault == u"missing") {
        // Replaces the target path in the arguments; the file in `folder` stays as it was and is
        // checked all the same.
        arguments[1] = folder + QStringLiteral("/no/such/folder/contacts.csv");
        message = QStringLiteral("不存在");
    } else if (fault == u"immutable") {
        // No write permission and, for root, the immutable attribute; where the file
        // system has no such attribute, root writes anyway and the case cannot be made.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        // The result is not looked at: without root or without support in the file system the
        // command fails, and the probe below finds out what really holds.
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder});
        QFile probe(folder + QStringLiteral("/probe"));
        // The folder can still be written to, so the fault cannot be made here. Everything is put
        // back before the test ends, and a missing chattr is told apart from a file system that
        // has no such attribute.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            TestDatabase::makeWritable(folder);
            CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(QStringLiteral("chattr")),
                                      QStringLiteral("chattr (e2fsprogs)"));
            QSKIP("this file system cannot make a folder read-only");
        }
        message = QStringLiteral("無法寫入");
    } else if (fault == u"control") {
        // Replaces the value of --format. The target keeps its name contacts.csv, as the option
        // and not the suffix decides what is written.
        arguments[3] = QStringLiteral("vcard3");
        message = QStringLiteral("第 1 筆聯絡人「Grüße」的「備註」欄含有控制字元 U+000B,沒有匯出");
    } else {
        // CSV is the one format here that takes --encoding; a vCard export with it is a usage
        // error, as usageErrors_data() shows.
        arguments << QStringLiteral("--encoding") << QStringLiteral("big5");
        message = QStringLiteral(
            "第 1 筆聯絡人「Grüße」的中文姓名有 BIG5-HKSCS 無法表示的字「ß」(U+00DF)");
    }
    const ExchangeProgram::Run run = program.run(arguments);
    // Undone before the first check, because a failed check leaves the function at once and an
    // immutable folder could not be deleted afterwards. For the faults that did not lock the
    // folder both lines change nothing that matters.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Neither a half-written export nor a temporary file may stay beside the old file; entries()
    // would list a hidden one too.
    QCOMPARE(entries(folder), QStringList{QStringLiteral("contacts.csv")});
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the file that was there"));
}

// A real full disk: a small tmpfs (as root; CI runs as root).
void tst_ExchangeCommandLine::exportOnAFullDisk() {
    if (geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
    ExchangeProgram program;
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    std::vector<TestDatabase::Row> rows;
    // 400 remarks of 1000 characters, each 3 bytes in UTF-8, make 1.2 million bytes. The disk
    // below holds 256 KiB, so the export runs out of space well after it has begun to write.
    for (int i = 0; i < 400; ++i) {
        TestDatabase::Row row = TestDatabase::row(QStringLiteral("r%1").arg(i));
        row[8] = QString(1000, QChar(0x4E2D));
        rows.push_back(row);
    }
    TestDatabase::create(program.dataFile(), rows);
    const QString disk = program.path(QStringLiteral("small-disk"));
    QVERIFY(QDir().mkpath(disk));
    // A mount that fails skips the test, since without it the export would go to the ordinary disk
    // and succeed. Before that a missing mount program is told apart from one that may not mount
    // here.
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=256k"), QStringLiteral("tmpfs"), disk}) != 0) {
        CORVILO_REQUIRE_COMPONENT(corvilo::test::installed(QStringLiteral("mount")),
                                  QStringLiteral("mount"));
        QSKIP("cannot mount a tmpfs here");
    }
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("export"), disk + QStringLiteral("/contacts.vcf"),
                     QStringLiteral("--format"), QStringLiteral("vcard3")});
    // The order counts: the listing must come before umount, after which just the empty folder
    // beneath would be seen, and umount before the checks, since a failed check would return and
    // leave the disk mounted.
    const QStringList left = entries(disk);
    QProcess::execute(QStringLiteral("umount"), {disk});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("寫入")), qPrintable(run.err));
    // Not even a part of the export or a temporary file may remain to take up the full disk.
    QCOMPARE(left, QStringList());
}

// Corvilo holds the file open and locked; the import still stores, and Corvilo's store
// sees the new rows on its next read.
void tst_ExchangeCommandLine::importWhileAnotherProgramHasTheFileOpen() {
    ExchangeProgram program;
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    TestDatabase::create(program.dataFile(), TestDatabase::numbered(2));
    corvilo::data::ContactStore corvilo;
    // Opened before the import starts and kept open to the end of the test.
    QVERIFY(corvilo.open(program.dataFile()));
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("import"),
                     QStringLiteral(CORVILO_EXCHANGE_FIXTURES "/vcard/old-phone-21-big5.vcf")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Two contacts from before and two from the file, counted over the connection opened earlier
    // and without opening the data file again.
    QCOMPARE(corvilo.count(), std::int64_t(4));
}

// Another program in the middle of a save: the import waits as a save does, then refuses.
void tst_ExchangeCommandLine::importWaitsForAnotherWriter() {
    ExchangeProgram program;
    QVERIFY(QDir().mkpath(QFileInfo(program.dataFile()).path()));
    TestDatabase::create(program.dataFile(), TestDatabase::numbered(2));
    corvilo::data::ContactStore other;
    QVERIFY(other.open(program.dataFile()));
    corvilo::data::WriteTransaction saving(other.database());
    // The transaction is open before the import starts and is ended only after it has returned, so
    // the import cannot succeed however long it waits.
    QVERIFY(saving.begin());
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("import"),
                     QStringLiteral(CORVILO_EXCHANGE_FIXTURES "/vcard/android-21.vcf")});
    // Ended before the checks, so that the data file is free again when the rows are counted and a
    // failed check does not leave it locked.
    saving.rollback();
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());
    // Counted in the file itself: the two contacts from before, none from the import and none from
    // the transaction rolled back.
    QCOMPARE(TestDatabase::countRows(program.dataFile()), 2LL);
}

void tst_ExchangeCommandLine::usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The codes are 0 for help, 2 for a command line that is wrong in itself and 1 for a good one
    // that could not be carried out.
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0;
    // Every subcommand tells the one usage text, the sync's as well.
    QTest::newRow("import help") << QStringList{QStringLiteral("import"), QStringLiteral("--help")}
                                 << 0;
    QTest::newRow("export help") << QStringList{QStringLiteral("export"), QStringLiteral("-h")}
                                 << 0;
    QTest::newRow("account help") << QStringList{QStringLiteral("account"),
                                                 QStringLiteral("--help")}
                                  << 0;
    QTest::newRow("account add help")
        << QStringList{QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("--help")}
        << 0;
    QTest::newRow("sync help") << QStringList{QStringLiteral("sync"), QStringLiteral("--help")}
                               << 0;
    QTest::newRow("account without a verb") << QStringList{QStringLiteral("account")} << 2;
    QTest::newRow("account with an unknown verb")
        << QStringList{QStringLiteral("account"), QStringLiteral("rename")} << 2;
    QTest::newRow("sync with an unknown option")
        << QStringList{QStringLiteral("sync"), QStringLiteral("--fast")} << 2;
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("convert"), QStringLiteral("a.vcf")} << 2;
    QTest::newRow("no file") << QStringList{QStringLiteral("import")} << 2;
    // The test does not create a.vcf or the other files named in these rows. The expected code is
    // 2 all the same, not the 1 of a missing file, so the arguments have to be checked before a
    // file is opened.
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("import"), QStringLiteral("a.vcf"), QStringLiteral("--fast")}
        << 2;
    QTest::newRow("unknown format")
        << QStringList{QStringLiteral("import"), QStringLiteral("a"), QStringLiteral("--format"),
                       QStringLiteral("ldif")}
        << 2;
    QTest::newRow("unknown encoding")
        << QStringList{QStringLiteral("import"), QStringLiteral("a.csv"),
                       QStringLiteral("--encoding"), QStringLiteral("klingon")}
        << 2;
    QTest::newRow("export without format")
        << QStringList{QStringLiteral("export"), QStringLiteral("a.vcf")} << 2;
    // Each option is good by itself; it is the two together that are refused, since --encoding is
    // no choice for a vCard export.
    QTest::newRow("vCard export in Big5")
        << QStringList{QStringLiteral("export"),     QStringLiteral("a.vcf"),
                       QStringLiteral("--format"),   QStringLiteral("vcard3"),
                       QStringLiteral("--encoding"), QStringLiteral("big5")}
        << 2;
    // The fields are named as in the data file, such as CNAME and ENAME; plain NAME must be
    // refused and not be guessed to be one of them.
    QTest::newRow("map with a field we do not have")
        << QStringList{QStringLiteral("import"), QStringLiteral("a.csv"), QStringLiteral("--map"),
                       QStringLiteral("NAME=Name")}
        << 2;
    QTest::newRow("map without an equals sign")
        << QStringList{QStringLiteral("import"), QStringLiteral("a.csv"), QStringLiteral("--map"),
                       QStringLiteral("CNAME")}
        << 2;
    QTest::newRow("an option without its value")
        << QStringList{QStringLiteral("import"), QStringLiteral("a.csv"),
                       QStringLiteral("--format")}
        << 2;
    QTest::newRow("a value for an option that takes none")
        << QStringList{QStringLiteral("import"), QStringLiteral("a.csv"),
                       QStringLiteral("--dry-run=yes")}
        << 2;
    // Nothing is wrong with this command line, and only opening the file fails, hence 1. It is
    // also the case that shows the hint at --help is not required then.
    QTest::newRow("missing file") << QStringList{QStringLiteral("import"),
                                                 QStringLiteral("/no/such/file.vcf")}
                                  << 1;
}

void tst_ExchangeCommandLine::usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    ExchangeProgram program;
    const ExchangeProgram::Run run = program.run(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // Help goes to standard output and has to name all four commands, whichever command was asked
    // for it. On failure the second argument of QVERIFY2 tells which line is missing.
    if (exitCode == 0) {
        for (const char* line : {"CorviloExchange import FILE", "CorviloExchange export FILE",
                                 "CorviloExchange account add NAME", "CorviloExchange sync"})
            QVERIFY2(run.out.contains(QString::fromLatin1(line)), line);
    } else {
        QVERIFY(!run.err.isEmpty());
    }
    if (exitCode == 2) QVERIFY(run.err.contains(QStringLiteral("CorviloExchange --help")));
    // Every message in the program's own words, none of Qt's English ones.
    static const QRegularExpression english(QStringLiteral("Unknown|Missing|Unexpected"));
    QVERIFY2(!run.err.contains(english), qPrintable(run.err));
    // A usage error has to be found before the data file is opened, since opening it could create
    // it.
    if (exitCode == 2) QVERIFY(!QFile::exists(program.dataFile()));
}

void tst_ExchangeCommandLine::oneBadContactNamesSkipBadAndIsCountedTrue_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("good");
    QByteArray vcards;
    // Six cards, of which one may count as bad, leave 5. If the reader lost its place at one of
    // the two odd cards and took a neighbour along with it, fewer would be imported.
    for (int i = 0; i < 6; ++i) {
        vcards += "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Person " + QByteArray::number(i) + "\r\n";
        // The second card's last value ends in a soft break right before END:VCARD, the
        // fourth has a line that is no property.
        if (i == 1) vcards += "NOTE;ENCODING=QUOTED-PRINTABLE:abc=\r\n";
        if (i == 3) vcards += "no colon here\r\n";
        vcards += "END:VCARD\r\n";
    }
    QTest::newRow("vCard") << QStringLiteral("cards.vcf") << vcards << 5;
    QByteArray csv = "CNAME,TP\r\n甲,1\r\n\"乙,2\r\n";
    // The quote before 乙 is not closed, so read strictly all that follows would be one value. The
    // reader has to take up again at the next row: 甲 and the 1000 rows here make 1001 contacts,
    // with one counted as bad.
    for (int i = 0; i < 1000; ++i)
        csv += "P" + QByteArray::number(i) + "," + QByteArray::number(i) + "\r\n";
    QTest::newRow("CSV, a quote never closed") << QStringLiteral("rows.csv") << csv << 1001;
}

// Without --skip-bad the one bad contact refuses the file and says how to import the
// others; with it, the reading goes on at the next card or row and the counts are true.
void tst_ExchangeCommandLine::oneBadContactNamesSkipBadAndIsCountedTrue() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, good);
    ExchangeProgram program;
    const QString file = program.path(name);
    writeFile(file, bytes);
    const ExchangeProgram::Run refused = program.run({QStringLiteral("import"), file});
    QCOMPARE(refused.exitCode, 1);
    // The refusal has to name the option, so that the user learns how to import the rest.
    QVERIFY2(refused.err.contains(QStringLiteral("--skip-bad")), qPrintable(refused.err));
    QCOMPARE(program.contacts().size(), size_t{0});
    const ExchangeProgram::Run skipped =
        program.run({QStringLiteral("import"), file, QStringLiteral("--skip-bad")});
    QCOMPARE(skipped.exitCode, 0);
    // Both counts are needed: the good ones alone would not show that the bad contact was counted
    // once and not passed over silently.
    QVERIFY2(skipped.out.contains(QStringLiteral("已匯入 %1 筆").arg(good)) &&
                 skipped.out.contains(QStringLiteral("略過有問題的 1 筆")),
             qPrintable(skipped.out));
    // Checks the stored contacts against the number printed, so that the message cannot claim what
    // the data file does not have.
    QCOMPARE(program.contacts().size(), static_cast<size_t>(good));
}

// --skip-bad passes over bad contacts, never over what ends the reading: a file whose
// header has no column we know is refused whole, as it is without the option.
void tst_ExchangeCommandLine::whatEndsTheReadingIsNoSkip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // The two rows are well-formed and match the header in length. If they were treated as bad
    // contacts, --skip-bad would pass over both and end with exit code 0.
    QTest::newRow("no known column")
        << QStringLiteral("unknown.csv") << QByteArray("Foo,Bar\r\n1,2\r\n3,4\r\n");
}

void tst_ExchangeCommandLine::whatEndsTheReadingIsNoSkip() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    ExchangeProgram program;
    const QString file = program.path(name);
    writeFile(file, bytes);
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("import"), file, QStringLiteral("--skip-bad")});
    // Both outputs are printed on failure, as a run that wrongly succeeds says so on standard
    // output.
    QVERIFY2(run.exitCode == 1, qPrintable(run.out + run.err));
    QVERIFY2(run.err.contains(QStringLiteral("沒有匯入任何聯絡人")), qPrintable(run.err));
    QCOMPARE(program.contacts().size(), size_t{0});
}

// A vCard value without CHARSET in Latin-2, read with the charset named.
void tst_ExchangeCommandLine::encodingTakesAnyCharsetIconvKnows() {
    ExchangeProgram program;
    const QString file = program.path(QStringLiteral("polish.vcf"));
    // In ISO 8859-2 the bytes A3, A6 and EA are Ł, Ś and ę. Each is followed by a letter that is
    // no hex digit, so the escapes end where they should. The same bytes are other characters in
    // other charsets, so the name comes out right only if the option is obeyed.
    writeFile(file, "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:\xA3ukasz \xA6wi\xEAtek\r\nEND:VCARD\r\n");
    const ExchangeProgram::Run run =
        program.run({QStringLiteral("import"), file, QStringLiteral("--encoding"),
                     QStringLiteral("iso-8859-2")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const auto contacts = program.contacts();
    QCOMPARE(contacts.size(), size_t{1});
    QCOMPARE(contacts[0][corvilo::data::kEName], QStringLiteral("Łukasz Świętek"));
}

namespace {

// The UIDs of a vCard export, in card order.
QStringList exportedUids(const ExchangeProgram& program) {
    const QString file = program.path(QStringLiteral("uids.vcf"));
    const ExchangeProgram::Run run = program.run(
        {QStringLiteral("export"), file, QStringLiteral("--format"), QStringLiteral("vcard3")});
    // A failed export gives its error text as the one item, so the caller's check for two UIDs
    // fails instead of going on with an empty result.
    if (run.exitCode != 0) return {run.err};
    QFile cards(file);
    if (!cards.open(QIODevice::ReadOnly)) return {};
    QStringList uids;
    for (const QByteArray& line : cards.readAll().split('\n')) {
        // Lines end in \r\n and are split at \n, so the \r has to be trimmed off. A UID of the
        // form checked below takes 49 characters with its "UID:", short enough to stand on one
        // unfolded line.
        if (line.startsWith("UID:")) uids.append(QString::fromLatin1(line.mid(4).trimmed()));
    }
    return uids;
}

}  // namespace

// Row 1 of every book used to have the same UID, and a contact added after the last was
// deleted took the deleted one's: now each contact has a random one of its own, kept from
// export to export and dropped with the contact in whichever program deletes it.
void tst_ExchangeCommandLine::uidsAreUniqueAcrossBooksAndNeverReused() {
    ExchangeProgram first;
    ExchangeProgram second;
    // Both books get the same two contacts in the same rows, so a UID made from the row number or
    // from the content would be the same in both.
    for (const ExchangeProgram* program : {&first, &second}) {
        QVERIFY(QDir().mkpath(QFileInfo(program->dataFile()).path()));
        TestDatabase::create(program->dataFile(), {TestDatabase::row(QStringLiteral("甲")),
                                                   TestDatabase::row(QStringLiteral("乙"))});
    }
    const QStringList uids = exportedUids(first);
    const QStringList others = exportedUids(second);
    QCOMPARE(uids.size(), 2);
    QCOMPARE(others.size(), 2);
    // A random UUID, version 4: the third group starts with 4 and the fourth with 8, 9, a or b.
    static const QRegularExpression uuid(QStringLiteral(
        "^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (const QString& uid : uids + others) QVERIFY2(uuid.match(uid).hasMatch(), qPrintable(uid));
    // Two different UIDs in each book give 2 + 2 = 4. A UID shared between the books would not
    // show here, since the sets are counted apart; the next check looks for that.
    QCOMPARE(QSet<QString>(uids.begin(), uids.end()).size() +
                 QSet<QString>(others.begin(), others.end()).size(),
             4);
    QVERIFY(!uids.contains(others[0]) && !uids.contains(others[1]));
    // Exporting again has to give the same UIDs in the same order, so they are stored and not made
    // anew each time.
    QCOMPARE(exportedUids(first), uids);

    // The last contact deleted and a new one added: SQLite gives the new one the same rowid.
    corvilo::data::ContactStore store;
    QVERIFY(store.open(first.dataFile()));
    std::vector<std::pair<corvilo::data::RowId, ContactRecord>> stored;
    // Returning true asks for the next contact. The row ids are needed for the removal and for the
    // comparison with the new contact's id.
    QVERIFY(store.readAll([&](corvilo::data::RowId rowid, const ContactRecord& record) {
        stored.emplace_back(rowid, record);
        return true;
    }));
    // The contact is deleted through ContactStore and not by the program under test, so its UID
    // has to go even though CorviloExchange is not the one deleting.
    QVERIFY(store.remove(stored.back().first, stored.back().second));
    corvilo::data::RowId added = 0;
    QVERIFY(store.insert(fromRow(TestDatabase::row(QStringLiteral("丙"))), &added));
    // Makes sure that the case really arises: if the new contact had another row id, a UID kept
    // under the old one would not be found and the checks below would pass for nothing.
    QCOMPARE(added, stored.back().first);
    const QStringList after = exportedUids(first);
    QCOMPARE(after.size(), 2);
    // The contact left alone keeps its UID, while the new one in the second place must not have
    // that of the contact deleted.
    QCOMPARE(after[0], uids[0]);
    QVERIFY(after[1] != uids[1]);
}

// The tests need no display, so this main makes a QCoreApplication. The moc file has to be
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_ExchangeCommandLine)
#include "tst_ExchangeCommandLine.moc"
