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
#include "IndexProbes.h"
#include "LargeWriteCache.h"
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

enum class Outcome { Committed, Refused, Cancelled };

}  // namespace

Q_DECLARE_METATYPE(Outcome)

enum class Book { Empty, Stored, LastRowIdTaken };
Q_DECLARE_METATYPE(Book)

class tst_ImportJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { dataFile_ = folder_.filePath(QStringLiteral("data.mdb")); }
    void cancelledImportStoresNothing();
    void cancelledExportLeavesNoFile();
    void insertRefusedInALaterBatchStoresNothing();
    void duplicateCheckWorkDoesNotGrowWithTheBook_data();
    void duplicateCheckWorkDoesNotGrowWithTheBook();
    void largeImportKeepsTheIndexesWhateverTheOutcome_data();
    void largeImportKeepsTheIndexesWhateverTheOutcome();
    void duplicatesAreExactlyTheEqualOnes_data();
    void duplicatesAreExactlyTheEqualOnes();
    void skippedPropertiesAreCountedWhateverTheOutcome_data();
    void skippedPropertiesAreCountedWhateverTheOutcome();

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

void tst_ImportJob::largeImportKeepsTheIndexesWhateverTheOutcome_data() {
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("committed") << Outcome::Committed;
    QTest::newRow("refused contact: rolled back") << Outcome::Refused;
    QTest::newRow("cancelled") << Outcome::Cancelled;
}

// An import large against the book, of many batches. Whatever becomes of it, the file keeps
// its five indexes (no index is dropped on the way), is sound, and every search seeks in
// its index; the duplicate lookup finds contacts stored before and earlier in the same
// file by any field; and another program that had the file open reads on.
void tst_ImportJob::largeImportKeepsTheIndexesWhateverTheOutcome() {
    QFETCH(Outcome, outcome);
    const ContactRecord storedEnglish = contactWith(data::kEName, QStringLiteral("Stored Only"), 0);
    std::vector<TestDatabase::Row> stored(2);
    for (int c = 0; c < data::kColumnCount; ++c) {
        stored[0][static_cast<size_t>(c)] = storedEnglish[c];
        stored[1][static_cast<size_t>(c)] = contactWith(data::kCName, QStringLiteral("舊人"), 1)[c];
    }
    TestDatabase::create(dataFile_, stored);

    // Contacts with every indexed field, whose lookup seeks on the telephone; then some
    // with the English or the Chinese name only, whose lookup seeks in that name's index.
    const int full = 5200;
    const std::array<int, 2> others{data::kEName, data::kCName};
    std::vector<ContactRecord> contacts;
    for (int i = 0; i < full; ++i) {
        ContactRecord contact = contactWith(data::kCName, QStringLiteral("聯絡人%1").arg(i), i);
        contact[data::kEName] = QStringLiteral("Contact %1").arg(i);
        contact[data::kTp] = QStringLiteral("(02)2700-%1").arg(i);
        contact[data::kEmail] = QStringLiteral("person.%1@example.tw").arg(i);
        contact[data::kIcq] = QString::number(100000 + i);
        contacts.push_back(contact);
    }
    for (int i = 0; i < 400; ++i) {
        const int field = others[static_cast<size_t>(i) % others.size()];
        contacts.push_back(contactWith(field, QStringLiteral("only-%1").arg(i), full + i));
    }
    const int fresh = static_cast<int>(contacts.size());
    // Duplicates: of a stored contact (English name only), of a full contact long since
    // stored, and of a one-field contact just before.
    contacts.push_back(storedEnglish);
    contacts.push_back(contacts[10]);
    contacts.push_back(contacts[static_cast<size_t>(fresh - 3)]);
    if (outcome == Outcome::Refused)
        contacts.push_back(contactWith(data::kCName, QString(256, u'長'), -1));
    const QString cards = writeCards(folder_.filePath(QStringLiteral("large.vcf")), contacts);
    const QByteArray before = TestDatabase::fileHash(dataFile_);

    data::ContactStore other;
    QVERIFY(openAsAnotherProgram(other, dataFile_));

    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    const DroppedIndexes dropped(store);
    exchange::VCardFileSource source(cards, exchange::TextEncoding::utf8());
    exchange::ImportJob job(store, source, {});
    exchange::ImportSummary summary;
    // The page cache is larger while the import runs, and set back after.
    const long long cacheBefore = store.database().queryInt64("PRAGMA cache_size", 0);
    long long cacheDuring = 0;
    const platform::Result result = job.run(summary, [&](qint64, qint64) {
        cacheDuring = store.database().queryInt64("PRAGMA cache_size", 0);
        return outcome != Outcome::Cancelled;
    });
    QCOMPARE(cacheDuring, -data::LargeWriteCache::kKiB);
    QCOMPARE(store.database().queryInt64("PRAGMA cache_size", 0), cacheBefore);
    QCOMPARE(dropped.names(), QStringList());
    // Each lookup seeks in an index: about 25 steps each, against more than 1,500 when
    // they scan the table.
    const long long steps = duplicateLookupSteps(store);
    QVERIFY2(steps < 100 * summary.read,
             qPrintable(QStringLiteral("%1 steps for %2 lookups").arg(steps).arg(summary.read)));
    const qint64 expectedRows = outcome == Outcome::Committed ? 2 + fresh : 2;
    if (outcome == Outcome::Committed) {
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(summary.imported, qint64(fresh));
        QCOMPARE(summary.duplicates, 3);
    } else {
        QVERIFY(!result);
        QVERIFY2(result.error().contains(outcome == Outcome::Refused ? QStringLiteral("超過上限")
                                                                     : QStringLiteral("已取消")),
                 qPrintable(result.error()));
    }
    store.close();

    const QString indexProblem = FileIndexes::of(dataFile_).problem();
    QVERIFY2(indexProblem.isEmpty(), qPrintable(indexProblem));
    if (outcome != Outcome::Committed) QCOMPARE(TestDatabase::fileHash(dataFile_), before);

    // The other program sees the file as it now is. The import keeps the count in the
    // file; a rolled back one leaves the file as it was, which kept none.
    QCOMPARE(other.count(), expectedRows);
    QCOMPARE(other.storedCount(), outcome == Outcome::Committed
                                      ? std::optional<std::int64_t>(expectedRows)
                                      : std::nullopt);
    const QString searched = searchProblem(other, contacts[4321], outcome == Outcome::Committed);
    QVERIFY2(searched.isEmpty(), qPrintable(searched));
    const ContactRecord& oneField = contacts[static_cast<size_t>(fresh - 1)];
    QCOMPARE(other.findEqual(oneField).has_value(), outcome == Outcome::Committed);
}

void tst_ImportJob::duplicatesAreExactlyTheEqualOnes_data() {
    QTest::addColumn<Book>("book");
    QTest::newRow("empty book") << Book::Empty;
    QTest::newRow("book with contacts") << Book::Stored;
    // SQLite then gives new rows free rowids anywhere, below the stored ones too.
    QTest::newRow("book holding the largest rowid") << Book::LastRowIdTaken;
}

// A contact is skipped when all nine fields equal, exactly, one stored before the import
// (also one another program added while the import's store was open) or one earlier in the
// file, in the same batch or one long stored; a contact differing in letter case or in one
// field is not. All share one name, as in a book where names repeat.
void tst_ImportJob::duplicatesAreExactlyTheEqualOnes() {
    QFETCH(Book, book);
    const auto contact = [](const QString& english, int number) {
        ContactRecord made = contactWith(data::kCName, QStringLiteral("王小明"), number);
        made[data::kEName] = english;
        made[data::kTp] = QStringLiteral("0912-%1").arg(number);
        return made;
    };
    const ContactRecord storedBefore = contact(QStringLiteral("Before"), -1);
    const ContactRecord addedByOther = contact(QStringLiteral("Other"), -2);
    TestDatabase::create(dataFile_);
    if (book != Book::Empty) {
        TestDatabase::exec(dataFile_,
                           QStringLiteral("INSERT INTO data VALUES ('王小明', 'Before', '', '', "
                                          "'', '0912--1', '', '', '第 -1 位')"));
    }
    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    if (book != Book::Empty) {
        const QString rowid = book == Book::LastRowIdTaken ? QStringLiteral("9223372036854775807")
                                                           : QStringLiteral("NULL");
        TestDatabase::exec(dataFile_, QStringLiteral("INSERT INTO data (rowid, CNAME, ENAME, SEX, "
                                                     "BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK) "
                                                     "VALUES (%1, '王小明', 'Other', '', '', '', "
                                                     "'0912--2', '', '', '第 -2 位')")
                                          .arg(rowid));
    }

    // More than one batch of new contacts, then the cases.
    const int fresh = 2500;
    std::vector<ContactRecord> contacts;
    contacts.reserve(fresh + 10);
    for (int i = 0; i < fresh; ++i) contacts.push_back(contact(QStringLiteral("Wang"), i));
    int duplicates = 0;
    const auto duplicate = [&](const ContactRecord& equal) {
        contacts.push_back(equal);
        ++duplicates;
    };
    duplicate(contacts[3]);          // stored two batches before
    duplicate(contacts[fresh - 1]);  // in the same batch
    ContactRecord otherCase = contacts[4];
    otherCase[data::kEName] = QStringLiteral("WANG");
    contacts.push_back(otherCase);
    ContactRecord otherRemark = contacts[5];
    otherRemark[data::kRemark] += QStringLiteral("。");
    contacts.push_back(otherRemark);
    duplicate(otherCase);  // the new one of a moment ago
    if (book != Book::Empty) {
        duplicate(storedBefore);
        duplicate(addedByOther);
        ContactRecord storedOtherCase = storedBefore;
        storedOtherCase[data::kEName] = QStringLiteral("before");
        contacts.push_back(storedOtherCase);
    }
    const QString cards = writeCards(folder_.filePath(QStringLiteral("exact.vcf")), contacts);

    exchange::VCardFileSource source(cards, exchange::TextEncoding::utf8());
    exchange::ImportJob job(store, source, {});
    exchange::ImportSummary summary;
    const platform::Result result = job.run(summary);
    QVERIFY2(result, qPrintable(result.error()));
    QCOMPARE(summary.duplicates, qint64(duplicates));
    QCOMPARE(summary.imported, qint64(contacts.size()) - duplicates);
    const long long storedRows = book == Book::Empty ? 0 : 2;
    QCOMPARE(TestDatabase::countRows(dataFile_), storedRows + summary.imported);
}

// What no field holds is counted by name over the whole file, duplicates and refused
// contacts included (they were read), in a dry run, a real one and one that fails.
void tst_ImportJob::skippedPropertiesAreCountedWhateverTheOutcome_data() {
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<bool>("withBadCard");
    QTest::newRow("import") << false << false;
    QTest::newRow("dry run") << true << false;
    QTest::newRow("refused by a bad card") << false << true;
}

void tst_ImportJob::skippedPropertiesAreCountedWhateverTheOutcome() {
    QFETCH(bool, dryRun);
    QFETCH(bool, withBadCard);
    TestDatabase::create(dataFile_, TestDatabase::numbered(0));
    QByteArray cards;
    for (int i = 0; i < 3000; ++i) {
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(i % 1000) + "\r\n";
        if (i % 2 == 0) cards += "ORG:Company\r\n";
        if (i % 3 == 0) cards += "PHOTO;ENCODING=b:AAEC\r\nX-PET:cat\r\n";
        cards += "END:VCARD\r\n";
    }
    if (withBadCard) cards += "BEGIN:VCARD\r\nFN;CHARSET=NOSUCH:x\r\nEND:VCARD\r\n";
    const QString path = folder_.filePath(QStringLiteral("skipped.vcf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(cards), cards.size());
    file.close();

    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    exchange::VCardFileSource source(path, exchange::TextEncoding::utf8());
    exchange::ImportJob job(store, source, {false, dryRun});
    exchange::ImportSummary summary;
    const platform::Result result = job.run(summary, {});
    QCOMPARE(bool(result), !withBadCard);
    QCOMPARE(summary.duplicates, 2000);
    const QMap<QString, qint64> expected{{QStringLiteral("ORG"), 1500},
                                         {QStringLiteral("PHOTO"), 1000},
                                         {QStringLiteral("X-PET"), 1000}};
    QCOMPARE(summary.skippedProperties, expected);
    QVERIFY(summary.oneLine(dryRun).contains(QStringLiteral("未對應的資料 3500 項")));
}

QTEST_GUILESS_MAIN(tst_ImportJob)
#include "tst_ImportJob.moc"
