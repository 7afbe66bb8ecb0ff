// The search indexes built once after a large insert (a first sync's): dropped inside the
// writer's transaction only once the insert is large against the book, made again from the
// file's own definitions before the commit, one a lookup needs at once; whatever becomes
// of the write, the file has its five indexes, is sound, and another program that had it
// open reads on through the schema change.
#include <QTemporaryDir>
#include <QTest>

#include "ContactStore.h"
#include "DeferredSearchIndexes.h"
#include "IndexProbes.h"
#include "SqliteDatabase.h"
#include "TestDatabase.h"
#include "WriteTransaction.h"

using namespace corvilo;
using namespace corvilo::test;
using data::ContactRecord;

namespace {

// A contact with every indexed field, numbered.
ContactRecord fullContact(int i) {
    ContactRecord contact;
    for (QString& value : contact.values) value = QStringLiteral("");
    contact[data::kCName] = QStringLiteral("聯絡人%1").arg(i);
    contact[data::kEName] = QStringLiteral("Contact %1").arg(i);
    contact[data::kTp] = QStringLiteral("(02)2700-%1").arg(i);
    contact[data::kEmail] = QStringLiteral("person.%1@example.tw").arg(i);
    contact[data::kIcq] = QString::number(100000 + i);
    return contact;
}

std::vector<ContactRecord> fullContacts(int from, int count) {
    std::vector<ContactRecord> contacts;
    for (int i = from; i < from + count; ++i) contacts.push_back(fullContact(i));
    return contacts;
}

bool hasIndex(data::ContactStore& store, const char* name) {
    const QByteArray sql =
        QByteArray("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '") + name +
        "'";
    return store.database().queryInt64(sql.constData(), 0) == 1;
}

}  // namespace

class tst_DeferredSearchIndexes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { dataFile_ = folder_.filePath(QStringLiteral("data.mdb")); }
    void comeBackWhateverTheOutcome_data();
    void comeBackWhateverTheOutcome();
    void smallInsertIntoALargerBookKeepsThem();

private:
    QTemporaryDir folder_;
    QString dataFile_;
};

void tst_DeferredSearchIndexes::comeBackWhateverTheOutcome_data() {
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("rolled back") << false;
}

void tst_DeferredSearchIndexes::comeBackWhateverTheOutcome() {
    QFETCH(bool, commit);
    TestDatabase::create(dataFile_, TestDatabase::numbered(2));
    const QByteArray before = TestDatabase::fileHash(dataFile_);
    data::ContactStore other;
    QVERIFY(openAsAnotherProgram(other, dataFile_));

    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    const DroppedIndexes dropped(store);
    const int few = 1000;
    const int many = int(data::DeferredSearchIndexes::kMinRows) + 200;
    {
        data::WriteTransaction write(store.database());
        QVERIFY(write.begin());
        data::DeferredSearchIndexes indexes(store.database(), 2);
        QVERIFY(store.insertMany(write, fullContacts(0, few)));
        indexes.inserted(few);
        QCOMPARE(dropped.names(), QStringList());  // not yet: too few rows to pay
        QVERIFY(store.insertMany(write, fullContacts(few, many - few)));
        indexes.inserted(many);
        QCOMPARE(dropped.names(),
                 QStringList({QStringLiteral("data_cname"), QStringLiteral("data_email"),
                              QStringLiteral("data_ename"), QStringLiteral("data_icq"),
                              QStringLiteral("data_tp")}));
        // The lookup still finds a row without them.
        QVERIFY(store.findEqual(fullContact(4321)).has_value());
        QVERIFY(indexes.restoreAll());
        QVERIFY(hasIndex(store, "data_email"));
        if (commit) QVERIFY(write.commit());
    }
    store.close();

    const QString indexProblem = FileIndexes::of(dataFile_).problem();
    QVERIFY2(indexProblem.isEmpty(), qPrintable(indexProblem));
    if (!commit) QCOMPARE(TestDatabase::fileHash(dataFile_), before);

    // The other program sees the file as it now is, through statements SQLite prepared
    // again for the new schema.
    QCOMPARE(other.count(), commit ? 2 + many : 2);
    const QString searched = searchProblem(other, fullContact(4321), commit);
    QVERIFY2(searched.isEmpty(), qPrintable(searched));
}

// Making an index again reads every stored row: an insert smaller than the book keeps them.
void tst_DeferredSearchIndexes::smallInsertIntoALargerBookKeepsThem() {
    const int inserting = int(data::DeferredSearchIndexes::kMinRows) + 100;
    TestDatabase::create(dataFile_, TestDatabase::numbered(inserting + 100));
    data::ContactStore store;
    QVERIFY(store.open(dataFile_));
    const DroppedIndexes dropped(store);
    data::WriteTransaction write(store.database());
    QVERIFY(write.begin());
    data::DeferredSearchIndexes indexes(store.database(), inserting + 100);
    QVERIFY(store.insertMany(write, fullContacts(0, inserting)));
    indexes.inserted(inserting);
    QVERIFY(indexes.restoreAll());
    QVERIFY(write.commit());
    QCOMPARE(dropped.names(), QStringList());
}

QTEST_GUILESS_MAIN(tst_DeferredSearchIndexes)
#include "tst_DeferredSearchIndexes.moc"
