#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include "CrashRounds.h"
#include "TestDatabase.h"
#include "WindowsPath.h"

using namespace corvilo::test;

using namespace Qt::StringLiterals;

// The real program, its window driven offscreen through RunRecordCommand and the field
// widgets, killed with SIGKILL at random moments of its saves, edits and deletes: the
// data file stays sound and keeps every save the window reported done.
class tst_WindowCrashSafety : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowKilledAtRandomMomentsLosesNothing() {
        const QString path =
            corvilo::platform::WindowsPath::toNative(u"C:\\Corvilo\\Data\\data.mdb"_s);
        QDir(corvilo::platform::WindowsPath::prefix()).removeRecursively();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        TestDatabase::create(path);

        // Short batches: starting the window costs more than a save.
        CrashRounds rounds(QStringLiteral(CORVILO_WINDOW_DRIVER), path, u"open"_s, 16);
        QRandomGenerator random(1222);
        QElapsedTimer clock;
        clock.start();
        int kills = 0, done = 0, hot = 0;
        // At least 200 kills, and on until one strikes inside a transaction: few kills do
        // (one to five in 200 here), so a fixed number alone would now and then prove
        // nothing. Rounds take longer on a loaded or sanitized build; only the guard below
        // stops short of the test's time limit.
        while (kills < 200 || (hot == 0 && kills < 1000)) {
            if (clock.elapsed() > 240'000) break;
            const auto outcome = rounds.run(random);
            QVERIFY2(outcome.ok, qPrintable(u"kill %1: %2"_s.arg(kills + 1).arg(outcome.problem)));
            ++kills;
            done += outcome.reportedDone;
            hot += outcome.hotJournal ? 1 : 0;
        }
        qInfo("window: %d kills, %d saves reported done, %d kills left a hot journal, %lld ms",
              kills, done, hot, static_cast<long long>(clock.elapsed()));
        QVERIFY2(kills >= 200, "fewer than 200 kills in the time allowed");
        QVERIFY2(done > kills, "the window reported too few saves done for the kills to mean much");
        QVERIFY2(hot > 0, "no kill struck inside a transaction");
    }
};

QTEST_GUILESS_MAIN(tst_WindowCrashSafety)
#include "tst_WindowCrashSafety.moc"
