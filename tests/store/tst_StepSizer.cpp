#include <QTest>

#include "StepSizer.h"

using corvilo::data::StepSizer;

// Steps between events sized by what the last ones cost: a slow step is believed at once, a
// fast one only in part, and a budget too small for a useful step ends the turn.
class tst_StepSizer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsForTheBudget_data() {
        QTest::addColumn<QList<qint64>>("steps");  // rows, nanoseconds, rows, nanoseconds...
        QTest::addColumn<qint64>("mostRows");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<qint64>("rows");
        const qint64 ms = 1'000'000;
        const qint64 most = 1 << 20;
        QTest::newRow("nothing measured yet")
            << QList<qint64>{} << most << 7 * ms << qint64{StepSizer::kFirstRows};
        QTest::newRow("nothing measured, a small cap")
            << QList<qint64>{} << qint64{7} << 7 * ms << qint64{7};
        QTest::newRow("one step, 1 us a row")
            << QList<qint64>{1000, ms} << most << 7 * ms << qint64{7000};
        QTest::newRow("a slower step is believed at once")
            << QList<qint64>{1000, ms, 1000, 4 * ms} << most << 7 * ms << qint64{1750};
        QTest::newRow("a faster step only by a quarter")
            << QList<qint64>{1000, 4 * ms, 1000, ms / 2} << most << 7 * ms << qint64{2240};
        QTest::newRow("the cap holds")
            << QList<qint64>{1000, 1000} << qint64{5000} << 7 * ms << qint64{5000};
        QTest::newRow("too little budget left for a step")
            << QList<qint64>{1000, ms} << most << qint64{50'000} << qint64{0};
        QTest::newRow("a test's small cap still gets its steps")
            << QList<qint64>{7, 7000} << qint64{7} << qint64{7'000} << qint64{7};
        QTest::newRow("no budget left") << QList<qint64>{} << most << qint64{0} << qint64{0};
    }

    void rowsForTheBudget() {
        QFETCH(QList<qint64>, steps);
        QFETCH(qint64, mostRows);
        QFETCH(qint64, budget);
        QFETCH(qint64, rows);
        StepSizer sizer;
        sizer.setMostRows(mostRows);
        for (qsizetype i = 0; i + 1 < steps.size(); i += 2) sizer.took(steps[i], steps[i + 1]);
        QCOMPARE(sizer.rowsWithin(budget), rows);
    }

    // One step measured very slow (a page read from disk) leaves later turns their first
    // step, and what those measure brings the steps back up.
    void aSlowStepDoesNotStopTheTurnsAfterIt() {
        StepSizer sizer;
        sizer.took(2048, 500'000'000);
        const qint64 budget = 3'500'000;
        QCOMPARE(sizer.rowsWithin(budget), 0);
        QCOMPARE(sizer.firstRowsWithin(budget), StepSizer::kLeastRows);
        qint64 rows = sizer.firstRowsWithin(budget);
        for (int turn = 0; turn < 40; ++turn) {
            sizer.took(rows, rows * 100);  // 100 ns a row from now on
            rows = sizer.firstRowsWithin(budget);
        }
        QVERIFY(rows > 30'000);
        QVERIFY(rows <= 35'000);
    }
};

QTEST_GUILESS_MAIN(tst_StepSizer)
#include "tst_StepSizer.moc"
