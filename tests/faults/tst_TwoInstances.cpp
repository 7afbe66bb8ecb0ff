#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "ContactValues.h"
#include "DriverProcess.h"
#include "StoredContacts.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

namespace {

// A random run of adds, edits and deletes of contacts whose tags start with one prefix,
// and the generation each contact must have once all of it is done.
struct Script {
    QStringList commands;
    QMap<QString, int> expected;  // tag -> generation
    QStringList live;             // the tags not deleted, while the script is made

    static Script random(const QString& prefix, quint32 seed) {
        QRandomGenerator random(seed);
        Script s;
        int next = 0;
        for (int step = 0; step < 150; ++step) {
            const int choice = s.live.size() < 3 ? 0 : static_cast<int>(random.bounded(3));
            if (choice == 0) {
                s.add(prefix + QString::number(next++));
                continue;
            }
            const QString tag = s.live.at(
                static_cast<qsizetype>(random.bounded(static_cast<quint32>(s.live.size()))));
            if (choice == 1) {
                s.edit(tag);
            } else {
                s.remove(tag);
            }
        }
        return s;
    }

    void add(const QString& tag) {
        commands += u"add %1 0"_s.arg(tag);
        expected.insert(tag, 0);
        live += tag;
    }
    void edit(const QString& tag) {
        const int generation = expected.value(tag) + 1;
        commands += u"edit %1 %2"_s.arg(tag).arg(generation);
        expected.insert(tag, generation);
    }
    void remove(const QString& tag) {
        commands += u"delete %1"_s.arg(tag);
        expected.remove(tag);
        live.removeOne(tag);
    }
};

}  // namespace

// Two phone books on one data file, each a process of its own. Each holds a shared lock
// on the file, SQLite's locks serialize their saves, and a requery shows each the other's.
// No save of one may be overwritten or hidden by the other.
class tst_TwoInstances : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<DriverProcess> first_;
    std::unique_ptr<DriverProcess> second_;

    static std::unique_ptr<DriverProcess> startDriver(const QString& path) {
        auto driver = std::make_unique<DriverProcess>(QStringLiteral(CORVILO_FAULT_DRIVER));
        if (!driver->start()) return nullptr;
        if (driver->ask(u"open "_s + path) != u"opened"_s) return nullptr;
        return driver;
    }

    // A file with contacts t1 .. tN at generation 0, and both instances open on it.
    void openBoth(int contacts) {
        std::vector<TestDatabase::Row> rows;
        for (int i = 1; i <= contacts; ++i) {
            TestDatabase::Row row;
            for (int column = 0; column < 9; ++column) {
                row[static_cast<size_t>(column)] = ContactValues::value(u"t%1"_s.arg(i), 0, column);
            }
            rows.push_back(row);
        }
        TestDatabase::create(path_, rows);
        first_ = startDriver(path_);
        second_ = startDriver(path_);
        QVERIFY(first_ && second_);
    }

private Q_SLOTS:
    void init() { path_ = dir_.filePath(u"data.mdb"_s); }

    void cleanup() {
        const bool firstEnded = !first_ || first_->quit();
        const bool secondEnded = !second_ || second_->quit();
        first_.reset();
        second_.reset();
        QVERIFY2(firstEnded && secondEnded, "a driver did not end cleanly");
    }

    void interleavedSavesAreAllKeptAndSeenByBoth() {
        openBoth(0);
        QStringList expected;
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(first_->ask(u"add a%1 0"_s.arg(i)), u"done"_s);
            QCOMPARE(second_->ask(u"add b%1 0"_s.arg(i)), u"done"_s);
            expected << u"a%1"_s.arg(i) << u"b%1"_s.arg(i);
        }
        QCOMPARE(first_->ask(u"requery"_s), u"count 20"_s);
        QCOMPARE(second_->ask(u"requery"_s), u"count 20"_s);
        // Each edits and deletes what the other stored.
        QCOMPARE(first_->ask(u"edit b3 1"_s), u"done"_s);
        QCOMPARE(second_->ask(u"delete a4"_s), u"done"_s);
        QCOMPARE(second_->ask(u"edit a7 2"_s), u"done"_s);
        QCOMPARE(first_->ask(u"delete b9"_s), u"done"_s);
        expected.removeOne(u"a4"_s);
        expected.removeOne(u"b9"_s);

        const StoredContacts stored = StoredContacts::read(path_);
        QCOMPARE(stored.integrity, u"ok"_s);
        QCOMPARE(stored.tagsInOrder, expected);
        QCOMPARE(stored.generationOf.value(u"b3"_s), 1);
        QCOMPARE(stored.generationOf.value(u"a7"_s), 2);
        QCOMPARE(first_->ask(u"requery"_s), u"count 18"_s);
        QCOMPARE(second_->ask(u"requery"_s), u"count 18"_s);
    }

    // The first instance shows the last contact; meanwhile the second changes it. The
    // first's later edit or delete of what it shows must not land on the second's save.
    void changeOfARowTheOtherChangedIsRefused_data() {
        QTest::addColumn<QString>("otherDoes");  // what the second instance does to t3
        QTest::addColumn<QString>("firstDoes");  // setname or deletecurrent
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("expectedTags");

        const QStringList reused{u"t1"_s, u"t2"_s, u"new"_s};
        QTest::newRow("deleted and its rowid reused: edit")
            << u"reuse"_s << u"setname mine"_s << true << reused;
        QTest::newRow("deleted and its rowid reused: delete")
            << u"reuse"_s << u"deletecurrent"_s << true << reused;
        const QStringList all{u"t1"_s, u"t2"_s, u"t3"_s};
        QTest::newRow("edited: edit") << u"edit"_s << u"setname mine"_s << true << all;
        QTest::newRow("edited: delete") << u"edit"_s << u"deletecurrent"_s << true << all;
        const QStringList two{u"t1"_s, u"t2"_s};
        QTest::newRow("deleted: edit") << u"delete"_s << u"setname mine"_s << true << two;
        QTest::newRow("deleted: delete is no loss")
            << u"delete"_s << u"deletecurrent"_s << false << two;
    }

    void changeOfARowTheOtherChangedIsRefused() {
        QFETCH(QString, otherDoes);
        QFETCH(QString, firstDoes);
        QFETCH(bool, refused);
        QFETCH(QStringList, expectedTags);
        openBoth(3);
        QCOMPARE(first_->ask(u"last"_s), u"at 3 t3:0:0"_s);
        if (otherDoes == u"reuse") {
            QCOMPARE(second_->ask(u"delete t3"_s), u"done"_s);
            QCOMPARE(second_->ask(u"add new 5"_s), u"done"_s);
            QCOMPARE(TestDatabase::queryText(path_, u"SELECT rowid FROM data WHERE ICQ = 'new'"_s),
                     u"3"_s);
        } else if (otherDoes == u"edit") {
            QCOMPARE(second_->ask(u"edit t3 5"_s), u"done"_s);
        } else {
            QCOMPARE(second_->ask(u"delete t3"_s), u"done"_s);
        }
        const QByteArray before = TestDatabase::fileHash(path_);

        const QString answer = first_->ask(firstDoes);
        QVERIFY2(answer.startsWith(refused ? u"failed "_s : u"done"_s), qPrintable(answer));
        QCOMPARE(TestDatabase::fileHash(path_), before);
        const StoredContacts stored = StoredContacts::read(path_);
        QCOMPARE(stored.integrity, u"ok"_s);
        QCOMPARE(stored.tagsInOrder, expectedTags);
        QVERIFY(stored.brokenRows.isEmpty());
        if (otherDoes != u"delete") QCOMPARE(stored.generationOf.value(expectedTags.last()), 5);
        // After reading the rows again, the first instance can go on.
        QCOMPARE(first_->ask(u"requery"_s), u"count %1"_s.arg(expectedTags.size()));
        QCOMPARE(first_->ask(u"edit t1 7"_s), u"done"_s);
    }

    void saveWaitsWhileTheOtherWrites() {
        openBoth(1);
        second_->send({u"hold 700"_s});
        QCOMPARE(second_->nextLine(), u"held"_s);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(first_->ask(u"add waiting 0"_s), u"done"_s);
        QVERIFY2(waited.elapsed() >= 300, "the save did not meet the other's lock");
        QCOMPARE(StoredContacts::read(path_).tagsInOrder, (QStringList{u"t1"_s, u"waiting"_s}));
    }

    void saveRefusedWhenTheOtherHoldsTheFileTooLongThenRetried() {
        openBoth(1);
        const QByteArray before = TestDatabase::fileHash(path_);
        second_->send({u"hold 3500"_s});
        QCOMPARE(second_->nextLine(), u"held"_s);
        const QString answer = first_->ask(u"add late 0"_s);
        QVERIFY2(answer.startsWith(u"failed "_s), qPrintable(answer));
        QVERIFY2(answer.contains(u"locked"_s) || answer.contains(u"使用中"_s), qPrintable(answer));
        QCOMPARE(second_->nextLine(4500), QString());  // the hold ends without a word
        QTRY_VERIFY_WITH_TIMEOUT(TestDatabase::fileHash(path_) == before, 5000);
        QCOMPARE(first_->ask(u"add late 0"_s), u"done"_s);
        QCOMPARE(StoredContacts::read(path_).tagsInOrder, (QStringList{u"t1"_s, u"late"_s}));
    }

    // Both instances work at full speed at once, each on contacts of its own that it finds
    // by search after a requery, so positions shift under each of them all the time. A
    // change the other's lock keeps out past the wait is refused and nothing of it stored;
    // on a loaded machine that happens, and each saves again then, as a user would.
    void concurrentWorkLosesNothing() {
        openBoth(0);
        QCOMPARE(first_->ask(u"patient 20"_s), u"patient"_s);
        QCOMPARE(second_->ask(u"patient 20"_s), u"patient"_s);
        const Script a = Script::random(u"a"_s, 11);
        const Script b = Script::random(u"b"_s, 23);
        first_->send(a.commands);
        second_->send(b.commands);
        for (const auto& [driver, commands] :
             {std::pair{first_.get(), &a.commands}, std::pair{second_.get(), &b.commands}}) {
            for (const QString& command : *commands) {
                const QString answer = driver->nextLine(30000);
                QVERIFY2(answer == u"done"_s, qPrintable(command + u" -> "_s + answer));
            }
        }
        const StoredContacts stored = StoredContacts::read(path_);
        QCOMPARE(stored.integrity, u"ok"_s);
        QVERIFY(stored.brokenRows.isEmpty());
        QCOMPARE(stored.duplicates, 0);
        QMap<QString, int> expected = a.expected;
        expected.insert(b.expected);
        QCOMPARE(stored.generationOf, expected);
        QCOMPARE(first_->ask(u"requery"_s), u"count %1"_s.arg(expected.size()));
        QCOMPARE(second_->ask(u"requery"_s), u"count %1"_s.arg(expected.size()));
    }
};

QTEST_GUILESS_MAIN(tst_TwoInstances)
#include "tst_TwoInstances.moc"
