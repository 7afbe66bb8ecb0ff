// The import and export jobs on real data files: a cancel keeps nothing, and the duplicate
// check seeks in an index whatever field a contact has, so its work per contact stays the
// same as the book grows.
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ContactStore.h"
#include "ExchangeFixtures.h"
#include "ExportJob.h"
#include "ImportJob.h"
#include "SqliteDatabase.h"
#include "TestDatabase.h"
#include "VCardCodec.h"
#include "VCardFileSource.h"

using namespace corvilo;
using namespace corvilo::test;
using data::ContactRecord;
using ExchangeFixtures::record;

namespace {

// A contact with only the fields given filled; the others are empty, as an import fills them.
ContactRecord contactWith(int field, const QString& value, int number) {
    ContactRecord contact = record({});
    contact[field] = value;
    contact[data::kRemark] = QStringLiteral("第 %1 位").arg(number);
    return contact;
}

QString writeCards(const QString& path, const std::vector<ContactRecord>& contacts) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    for (size_t i = 0; i < contacts.size(); ++i) {
        file.write(exchange::writeCard(contacts[i], QStringLiteral("urn:uuid:%1").arg(i),
                                       exchange::VCardVersion::V30));
    }
    return path;
}

// The virtual machine steps that the store's duplicate lookups have run so far, read from
// the statements it prepared on its connection.
long long duplicateLookupSteps(data::ContactStore& store) {
    sqlite3* db = store.database().handle();
    long long steps = 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        const QByteArray sql = sqlite3_sql(statement);
        if (sql.startsWith("SELECT rowid FROM data WHERE") && sql.contains("COLLATE BINARY"))
            steps += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_VM_STEP, 0);
    }
    return steps;
}

}  // namespace

class tst_ImportJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { dataFile_ = folder_.filePath(QStringLiteral("data.mdb")); }
    void cancelledImportStoresNothing();
    void cancelledExportLeavesNoFile();
    void insertRefusedInALaterBatchStoresNothing();
    void duplicateCheckWorkDoesNotGrowWithTheBook_data();
    void duplicateCheckWorkDoesNotGrowWithTheBook();

private:
    // A file of `count` cards, the i-th with only `field` filled, as `name` with i for "%1".
    QString numberedCards(int field, const QString& name, int count);
    // The duplicate lookups' steps for importing `imported` contacts into a book that
    // already holds `stored` others, all with only `field` filled.
    long long stepsToImport(int field, int stored, int imported);

    QTemporaryDir folder_;
    QString dataFile_;
};

QString tst_ImportJob::numberedCards(int field, const QString& name, int count) {
    std::vector<ContactRecord> contacts;
    contacts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) contacts.push_back(contactWith(field, name.arg(i), i));
    return writeCards(folder_.filePath(QStringLiteral("cards.vcf")), contacts);
}

void tst_ImportJob::cancelledImportStoresNothing() {
    TestDatabase::create(dataFile_, TestDatabase::numbered(2));
    // More contacts than one batch, so that some are already written into the transaction
    // when the cancel comes.
    const QString cards = numberedCards(data::kCName, QStringLiteral("聯絡人%1"), 3000);
    const QByteArray before = TestDatabase::fileHash(dataFile_);

    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    exchange::VCardFileSource source(cards, exchange::TextEncoding::utf8());
    exchange::ImportJob job(store, source, {});
    exchange::ImportSummary summary;
    int progressCalls = 0;
    const platform::Result result = job.run(summary, [&](qint64, qint64) {
        ++progressCalls;
        return false;
    });
    QVERIFY(!result);
    QVERIFY2(result.error().contains(QStringLiteral("已取消")), qPrintable(result.error()));
    QVERIFY(summary.cancelled);
    QCOMPARE(progressCalls, 1);
    QVERIFY2(summary.imported > 1000, "the cancel should come after a batch was written");
    QCOMPARE(store.count(), 2);
    store.close();
    QCOMPARE(TestDatabase::countRows(dataFile_), 2LL);
    QCOMPARE(TestDatabase::fileHash(dataFile_), before);
}

// The batches of an import keep no savepoints of their own: a contact the file refuses in
// the middle of the second batch must still leave nothing of the first batch, nor of the
// part of its own batch already written.
void tst_ImportJob::insertRefusedInALaterBatchStoresNothing() {
    TestDatabase::create(dataFile_, TestDatabase::numbered(2));
    const QString cards = numberedCards(data::kEName, QStringLiteral("Contact %1"), 1500);
    const QByteArray before = TestDatabase::fileHash(dataFile_);

    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    QCOMPARE(store.count(), 2);
    // A rule in the file that swallows one contact: the store reports it as not stored.
    QCOMPARE(store.database().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.data "
                                   "WHEN NEW.ENAME = 'Contact 1200' "
                                   "BEGIN SELECT RAISE(IGNORE); END"),
             0);
    exchange::VCardFileSource source(cards, exchange::TextEncoding::utf8());
    exchange::ImportJob job(store, source, {});
    exchange::ImportSummary summary;
    const platform::Result result = job.run(summary);
    QVERIFY(!result);
    QVERIFY2(result.error().contains(QStringLiteral("無法存入")), qPrintable(result.error()));
    QCOMPARE(store.count(), 2);
    store.close();
    QCOMPARE(TestDatabase::countRows(dataFile_), 2LL);
    QCOMPARE(TestDatabase::fileHash(dataFile_), before);
}

void tst_ImportJob::cancelledExportLeavesNoFile() {
    TestDatabase::create(dataFile_, TestDatabase::numbered(5));
    const QString out = folder_.filePath(QStringLiteral("cancelled.vcf"));
    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    exchange::ExportJob job(store, out, {});
    qint64 written = 0;
    const platform::Result result = job.run(&written, [](qint64 done, qint64) { return done < 3; });
    QVERIFY(!result);
    QVERIFY2(result.error().contains(QStringLiteral("已取消")), qPrintable(result.error()));
    QVERIFY(!QFile::exists(out));
    QCOMPARE(
        QDir(folder_.path()).entryList({QStringLiteral("cancelled*")}, QDir::Files | QDir::Hidden),
        QStringList());
}

void tst_ImportJob::duplicateCheckWorkDoesNotGrowWithTheBook_data() {
    QTest::addColumn<int>("field");
    QTest::newRow("English name only") << int(data::kEName);
    QTest::newRow("telephone only") << int(data::kTp);
    QTest::newRow("e-mail only") << int(data::kEmail);
    QTest::newRow("ICQ only") << int(data::kIcq);
    QTest::newRow("Chinese name only") << int(data::kCName);
}

// Each contact of the import is looked up among the stored ones; the lookup must seek on
// the one field the contacts have, or it walks every stored contact whose Chinese name is
// empty, and an import into a large book becomes quadratic.
void tst_ImportJob::duplicateCheckWorkDoesNotGrowWithTheBook() {
    QFETCH(int, field);
    const long long small = stepsToImport(field, 100, 100);
    const long long large = stepsToImport(field, 2000, 100);
    QVERIFY(small > 0);
    QVERIFY2(
        large < small * 2,
        qPrintable(QStringLiteral("%1 steps at 100 stored, %2 at 2000").arg(small).arg(large)));
}

long long tst_ImportJob::stepsToImport(int field, int stored, int imported) {
    const auto valueOf = [field](int number) {
        return field == data::kCName ? QStringLiteral("人%1").arg(number)
                                     : QStringLiteral("Value %1").arg(number);
    };
    std::vector<TestDatabase::Row> rows;
    rows.reserve(static_cast<size_t>(stored));
    for (int i = 0; i < stored; ++i) {
        const ContactRecord contact = contactWith(field, valueOf(i), i);
        TestDatabase::Row row;
        for (int c = 0; c < data::kColumnCount; ++c) row[static_cast<size_t>(c)] = contact[c];
        rows.push_back(row);
    }
    TestDatabase::create(dataFile_, rows);
    // Half of them stored already, half new: a Latin value in other letter cases (which
    // the index finds, and the exact comparison then refuses), a Chinese one changed.
    std::vector<ContactRecord> contacts;
    contacts.reserve(static_cast<size_t>(imported));
    for (int i = 0; i < imported; ++i) {
        ContactRecord contact = contactWith(field, valueOf(i), i);
        if (i % 2 == 1) {
            contact[field] = field == data::kCName ? contact[field] + QStringLiteral("-新")
                                                   : contact[field].toUpper();
        }
        contacts.push_back(contact);
    }
    const QString cards = writeCards(folder_.filePath(QStringLiteral("steps.vcf")), contacts);

    data::ContactStore store;
    if (!store.open(dataFile_)) qFatal("cannot open the data file");
    exchange::VCardFileSource source(cards, exchange::TextEncoding::utf8());
    exchange::ImportJob job(store, source, {});
    exchange::ImportSummary summary;
    const long long before = duplicateLookupSteps(store);
    if (!job.run(summary)) qFatal("the import failed");
    if (summary.duplicates != imported / 2 || summary.imported != imported - imported / 2)
        qFatal("the import found %lld duplicates", summary.duplicates);
    return duplicateLookupSteps(store) - before;
}

QTEST_GUILESS_MAIN(tst_ImportJob)
#include "tst_ImportJob.moc"
