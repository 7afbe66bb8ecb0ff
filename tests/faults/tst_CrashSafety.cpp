#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include "CrashRounds.h"
#include "TestDatabase.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// The phone book killed at any moment of its work: the data file stays sound and keeps
// every save reported done. The rollback journal with synchronous=FULL is what promises
// this; these rounds check the promise with real processes and real kills.
class tst_CrashSafety : public QObject {
    Q_OBJECT

private:
    QString folder_;

    QString dataPath() const { return folder_ + u"/data.mdb"_s; }

    static void report(const char* what, int rounds, int done, int hot, int snapshotsWithJournal,
                       qint64 ms) {
        qInfo(
            "%s: %d kills, %d saves reported done, %d kills left a hot journal, "
            "%d power-cut copies held a journal, %lld ms",
            what, rounds, done, hot, snapshotsWithJournal, static_cast<long long>(ms));
    }

private Q_SLOTS:
    void init() {
        folder_ = qEnvironmentVariable("CORVILO_PREFIX") + u"/crash"_s;
        QDir(folder_).removeRecursively();
        QVERIFY(QDir().mkpath(folder_));
        TestDatabase::create(dataPath());
    }

    void cursorKilledAtRandomMomentsLosesNothing() {
        CrashRounds rounds(QStringLiteral(CORVILO_FAULT_DRIVER), dataPath(),
                           u"open "_s + dataPath());
        QRandomGenerator random(20261222);
        QElapsedTimer clock;
        clock.start();
        int kills = 0, done = 0, hot = 0;
        // At least 200 kills, up to 400 while the first 20 seconds last; on a loaded or
        // two-core machine the 200 may take longer, within the test's time limit.
        while (kills < 200 || (kills < 400 && clock.elapsed() < 20'000)) {
            if (clock.elapsed() > 180'000) break;
            const auto outcome = rounds.run(random);
            QVERIFY2(outcome.ok, qPrintable(u"kill %1: %2"_s.arg(kills + 1).arg(outcome.problem)));
            ++kills;
            done += outcome.reportedDone;
            hot += outcome.hotJournal ? 1 : 0;
        }
        report("cursor", kills, done, hot, 0, clock.elapsed());
        QVERIFY2(kills >= 200, "fewer than 200 kills in the time allowed");
        QVERIFY2(hot > 0, "no kill struck inside a transaction; the rounds prove little");
    }

    // As a power cut would leave it: the file and its journal copied while the program is
    // stopped mid-work; opening the copy rolls back to a sound state.
    void copyTakenMidTransactionRollsBack() {
        CrashRounds rounds(QStringLiteral(CORVILO_FAULT_DRIVER), dataPath(),
                           u"open "_s + dataPath());
        QRandomGenerator random(7);
        QElapsedTimer clock;
        clock.start();
        int copies = 0, done = 0, withJournal = 0;
        while (copies < 100 && clock.elapsed() < 40'000) {
            const auto outcome = rounds.run(random, folder_ + u"/copy"_s);
            QVERIFY2(outcome.ok, qPrintable(u"copy %1: %2"_s.arg(copies + 1).arg(outcome.problem)));
            ++copies;
            done += outcome.reportedDone;
            withJournal += outcome.snapshotHadJournal ? 1 : 0;
        }
        report("power-cut copies", copies, done, 0, withJournal, clock.elapsed());
        QVERIFY2(withJournal > 0, "no copy was taken inside a transaction");
    }
};

QTEST_GUILESS_MAIN(tst_CrashSafety)
#include "tst_CrashSafety.moc"
