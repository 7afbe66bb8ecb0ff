// Access files read through libmdb where libmdb alone goes wrong: dates outside its range,
// a table definition that claims more columns than Access allows, and table names of an
// Access 97 file read in another code page.
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "ExchangeFixtures.h"
#include "JetDatabase.h"

using namespace corvilo::test;
using corvilo::exchange::JetDatabase;

namespace {

// The Jet 4 sample's table DateTest: its definition is page 18 (4096 bytes a page), which
// holds the column count at offset 45; its rows hold 9999-01-01 (2958101 days after
// 1899-12-30) first at this offset.
constexpr qsizetype kDateTestDefinition = 18 * 4096;
constexpr qsizetype kColumnCount = 45;
constexpr qsizetype kFirstYear9999 = 85884;

QString written(const QTemporaryDir& folder, const QByteArray& bytes) {
    const QString path = folder.filePath(QStringLiteral("sample.mdb"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

std::unique_ptr<JetDatabase> open(const QString& path, const char* codePage = "CP950") {
    QString error;
    auto database = JetDatabase::open(path, QString::fromLatin1(codePage), &error);
    if (!database) qWarning("%s", qPrintable(error));
    return database;
}

}  // namespace

class tst_JetDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void datesOutsideLibmdbsRangeAreRead();
    void aDateAccessCannotHoldIsRefused();
    void aColumnChainBeyondAccessLimitIsRefused();
    void aMissingAccess97TableNamesTheCodePage();
};

// libmdb gives "1900-01-00" for these; they are Access dates all the same.
void tst_JetDatabase::datesOutsideLibmdbsRangeAreRead() {
    const auto database = open(ExchangeFixtures::path(QStringLiteral("jet/DateTestDatabase.mdb")));
    QVERIFY(database);
    QStringList columns;
    QVERIFY(database->columns(QStringLiteral("DateTest"), &columns));
    const qsizetype name = columns.indexOf(QStringLiteral("ShortTextCol"));
    const qsizetype date = columns.indexOf(QStringLiteral("DateCol"));
    QMap<QString, QString> dates;
    QVERIFY(database->readRows(QStringLiteral("DateTest"), [&](const QStringList& row) {
        dates.insert(row[name], row[date]);
        return true;
    }));
    QCOMPARE(dates.value(QStringLiteral("Hello")), QStringLiteral("2021-12-02"));
    QCOMPARE(dates.value(QStringLiteral("Year 1999")), QStringLiteral("9999-01-01"));
    QCOMPARE(dates.value(QStringLiteral("Pre-1900 years")), QStringLiteral("1899-01-01"));
    QCOMPARE(dates.value(QStringLiteral("Pre-1000 years")), QStringLiteral("0633-01-01"));
}

void tst_JetDatabase::aDateAccessCannotHoldIsRefused() {
    QByteArray bytes = ExchangeFixtures::read(QStringLiteral("jet/DateTestDatabase.mdb"));
    QCOMPARE(qFromLittleEndian<double>(bytes.constData() + kFirstYear9999), 2958101.0);
    qToLittleEndian(1.0e300, bytes.data() + kFirstYear9999);
    const QTemporaryDir folder;
    const auto database = open(written(folder, bytes));
    QVERIFY(database);
    const corvilo::platform::Result read =
        database->readRows(QStringLiteral("DateTest"), [](const QStringList&) { return true; });
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QStringLiteral("不是 Access 能存的日期")),
             qPrintable(read.error()));
}

// A definition that says 65,535 columns (as one whose column chain runs into itself reads)
// is refused with a message, not read into a buffer for each.
void tst_JetDatabase::aColumnChainBeyondAccessLimitIsRefused() {
    QByteArray bytes = ExchangeFixtures::read(QStringLiteral("jet/DateTestDatabase.mdb"));
    QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + kDateTestDefinition + kColumnCount),
             quint16{6});
    qToLittleEndian(quint16{65535}, bytes.data() + kDateTestDefinition + kColumnCount);
    const QTemporaryDir folder;
    const auto database = open(written(folder, bytes));
    QVERIFY(database);
    QStringList columns;
    const corvilo::platform::Result listed =
        database->columns(QStringLiteral("DateTest"), &columns);
    QVERIFY(!listed);
    QVERIFY2(listed.error().contains(QStringLiteral("超過 255 個欄位")),
             qPrintable(listed.error()));
    const corvilo::platform::Result read =
        database->readRows(QStringLiteral("DateTest"), [](const QStringList&) { return true; });
    QVERIFY(!read);
    QVERIFY2(read.error().contains(QStringLiteral("超過 255 個欄位")), qPrintable(read.error()));
}

// A Western Access 97 file read as CP950 lists "Umsätze" garbled; the name as typed is not
// found, and the message says which option reads it right.
void tst_JetDatabase::aMissingAccess97TableNamesTheCodePage() {
    const QString path = ExchangeFixtures::path(QStringLiteral("jet/nwind.mdb"));
    const auto guessed = open(path);
    QVERIFY(guessed);
    QStringList columns;
    const corvilo::platform::Result missing = guessed->columns(QStringLiteral("Umsätze"), &columns);
    QVERIFY(!missing);
    QVERIFY2(missing.error().contains(QStringLiteral("--encoding cp1252")),
             qPrintable(missing.error()));
    const auto western = open(path, "CP1252");
    QVERIFY(western);
    QVERIFY(western->tables().contains(QStringLiteral("Umsätze")));
    QVERIFY(western->columns(QStringLiteral("Umsätze"), &columns));
    // Jet 4 keeps its names in UTF-16: no code page to point to.
    const auto jet4 = open(ExchangeFixtures::path(QStringLiteral("jet/DateTestDatabase.mdb")));
    QVERIFY(jet4);
    const corvilo::platform::Result absent = jet4->columns(QStringLiteral("Nothing"), &columns);
    QVERIFY(!absent.error().contains(QStringLiteral("--encoding")));
}

QTEST_GUILESS_MAIN(tst_JetDatabase)
#include "tst_JetDatabase.moc"
