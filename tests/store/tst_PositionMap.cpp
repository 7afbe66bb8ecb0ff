/*
 * Puts PositionMap, which translates between rowids and their positions counted from 1, through
 * the same inserts and removals as a plain vector and compares the answers both ways. Two forms of
 * storage are covered: runs of consecutive rowids, whose cost grows with the number of runs, and
 * one bit per rowid, which prepare() can select before the inserts. Other cases hold the memory of
 * each form to a limit. Random cases use fixed seeds, so a failure repeats.
 */
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <limits>
#include <vector>

#include "PositionMap.h"

using corvilo::data::PositionMap;

// The map against the obvious model, a sorted vector of rowids.
class tst_PositionMap : public QObject {
    Q_OBJECT

private:
    // The loop asks only for rowids the model holds, so the size check is what catches one the map
    // holds in excess. Position i + 1 goes with model[i], and positions 0 and size + 1 must give
    // nothing.
    static void expectSame(const PositionMap& map, const std::vector<std::int64_t>& model) {
        QCOMPARE(map.size(), static_cast<std::int64_t>(model.size()));
        for (std::size_t i = 0; i < model.size(); ++i) {
            const auto position = static_cast<std::int64_t>(i + 1);
            QCOMPARE(map.rowidAt(position).value_or(-1), model[i]);
            QCOMPARE(map.positionOf(model[i]).value_or(-1), position);
        }
        QVERIFY(!map.rowidAt(0));
        QVERIFY(!map.rowidAt(static_cast<std::int64_t>(model.size()) + 1));
    }

private Q_SLOTS:
    void denseRangeIsOneRun() {
        PositionMap map;
        // The second argument is a count, not the last rowid: 5 and 1,000,000 cover 5 to
        // 1,000,004, so rowid 500,000 is at 500,000 - 5 + 1 = 499,996.
        map.assignDense(5, 1'000'000);
        QCOMPARE(map.runCount(), std::size_t{1});
        QCOMPARE(map.rowidAt(1).value(), 5);
        QCOMPARE(map.rowidAt(1'000'000).value(), 1'000'004);
        QCOMPARE(map.positionOf(500'000).value(), 499'996);
        QVERIFY(!map.positionOf(4));
        QVERIFY(!map.positionOf(1'000'005));
    }

    void removalsSplitAndMergeRuns_data() {
        QTest::addColumn<QList<int>>("removePositions");
        QTest::newRow("first") << QList<int>{1};
        QTest::newRow("last") << QList<int>{10};
        QTest::newRow("middle splits") << QList<int>{5};
        // Positions refer to the list as already shortened: 1, 2, 3, 4, 5 remove rowids 1, 3, 5,
        // 7, 9 and leave five runs of one.
        QTest::newRow("every other") << QList<int>{1, 2, 3, 4, 5};
        // Rowids 5, 6 and 7 go in turn, since the next one moves into position 5 each time.
        QTest::newRow("whole run of one") << QList<int>{5, 5, 5};
        QTest::newRow("all") << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("out of range ignored") << QList<int>{0, 11, -3};
    }

    void removalsSplitAndMergeRuns() {
        QFETCH(QList<int>, removePositions);
        PositionMap map;
        map.assignDense(1, 10);
        std::vector<std::int64_t> model(10);
        std::iota(model.begin(), model.end(), 1);
        for (int position : removePositions) {
            const bool inRange = position >= 1 && position <= static_cast<int>(model.size());
            QCOMPARE(map.removeAt(position), inRange);
            if (inRange) model.erase(model.begin() + position - 1);
            expectSame(map, model);
        }
    }

    void insertsKeepOrder() {
        PositionMap map;
        std::vector<std::int64_t> model;
        // Covers rowids that extend a run at its end (11, 13, 21), one that starts a run between
        // others (15) and ones below all held (5, 1).
        for (std::int64_t rowid : {10, 11, 12, 20, 5, 15, 13, 1, 21}) {
            map.insert(rowid);
            model.insert(std::upper_bound(model.begin(), model.end(), rowid), rowid);
            expectSame(map, model);
        }
        map.insert(12);  // already held: nothing changes
        expectSame(map, model);
    }

    // Rows that are all apart cost a run each. The cursor's budget is under 48 bytes a row
    // with its page cache and statements; the map may take 32 of them at any count, also
    // just past a power of two, where a doubling vector holds twice the runs it uses.
    void isolatedRowsStayCompact_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("257") << 257;
        QTest::newRow("65,537") << 65'537;
        QTest::newRow("524,289") << 524'289;
    }

    void isolatedRowsStayCompact() {
        QFETCH(int, rows);
        PositionMap map;
        for (std::int64_t i = 0; i < rows; ++i) map.insert(1 + 2 * i);
        QCOMPARE(map.runCount(), static_cast<std::size_t>(rows));
        QVERIFY2(
            map.memoryBytes() <= static_cast<std::size_t>(rows) * 32,
            qPrintable(QStringLiteral("%1 bytes for %2 rows").arg(map.memoryBytes()).arg(rows)));
        // Splitting runs by removals grows the map the same way.
        PositionMap split;
        split.assignDense(1, 2 * std::int64_t{rows});
        // Each removal shifts the rest down by one, so position p takes rowid 2(p - 1): 2, 4, 6 up
        // to 2 * rows. The odd rowids remain, one run each.
        for (std::int64_t position = 2; position <= rows + 1; ++position) split.removeAt(position);
        QCOMPARE(split.runCount(), static_cast<std::size_t>(rows));
        QVERIFY2(
            split.memoryBytes() <= static_cast<std::size_t>(rows) * 32,
            qPrintable(QStringLiteral("%1 bytes for %2 rows").arg(split.memoryBytes()).arg(rows)));
    }

    void reloadingAsOneRunGivesTheMemoryBack() {
        PositionMap map;
        for (std::int64_t i = 0; i < 10'000; ++i) map.insert(1 + 2 * i);
        map.assignDense(1, 10'000);
        PositionMap fresh;
        fresh.assignDense(1, 10'000);
        // Equal to a map that never held the 10,000 runs, so assignDense() has to release their
        // storage, not just mark it unused; clear() must get down to zero.
        QCOMPARE(map.memoryBytes(), fresh.memoryBytes());
        map.clear();
        QCOMPARE(map.memoryBytes(), std::size_t{0});
    }

    // A map prepared for many gaps keeps a bit per rowid: the same answers as the model
    // through appends, inserts between and below the rowids held, and removals, at either
    // end of the rowids' range; a rowid far away turns it back into runs.
    void bitsMatchTheModel_data() {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("farRowid");  // 0: none
        QTest::newRow("rowids from 1") << qint64{1} << qint64{0};
        QTest::newRow("negative rowids") << qint64{-5000} << qint64{0};
        QTest::newRow("a far rowid") << qint64{1} << qint64{1'000'000'000'000};
        QTest::newRow("lowest rowids, the highest far away")
            << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max();
    }

    void bitsMatchTheModel() {
        QFETCH(qint64, first);
        QFETCH(qint64, farRowid);
        QRandomGenerator random(20261222);
        std::vector<std::int64_t> model;
        for (std::int64_t i = 0; i < 1000; ++i) {
            if (i == 0 || random.bounded(10) >= 3) model.push_back(first + i);
        }
        PositionMap map;
        map.prepare(model.front(), model.back(), static_cast<std::int64_t>(model.size()));
        QVERIFY(map.keepsBits());
        for (const std::int64_t rowid : model) map.insert(rowid);
        expectSame(map, model);
        for (int step = 0; step < 300; ++step) {
            const auto choice = random.bounded(4);
            // An empty model always takes this branch, as front(), back() and a random position
            // need at least one rowid. The new one lies 1 to 3 past the last, so gaps of up to two
            // appear.
            if (choice == 0 || model.empty()) {
                const std::int64_t rowid =
                    model.empty() ? first : model.back() + 1 + random.bounded(3);
                map.insert(rowid);
                model.push_back(rowid);
            } else if (choice == 1 && first > std::numeric_limits<qint64>::min()) {
                // Anywhere from a little below the lowest held to the highest.
                const std::int64_t rowid =
                    model.front() - 70 +
                    random.bounded(static_cast<int>(model.back() - model.front() + 71));
                // The rowid may already be held: the map must then ignore it, and the model takes
                // it only when absent.
                map.insert(rowid);
                if (!std::binary_search(model.begin(), model.end(), rowid))
                    model.insert(std::upper_bound(model.begin(), model.end(), rowid), rowid);
            } else {
                // Also reached for choice 1 when first is the lowest 64-bit value, where front() -
                // 70 would overflow.
                const auto position = random.bounded(static_cast<int>(model.size())) + 1;
                QVERIFY(map.removeAt(position));
                model.erase(model.begin() + position - 1);
            }
            if (step % 30 == 0) expectSame(map, model);
        }
        QVERIFY(map.keepsBits());
        expectSame(map, model);
        if (farRowid != 0) {
            map.insert(farRowid);
            model.push_back(farRowid);
            // One bit per rowid from 1 to 1,000,000,000,000 would take 125 GB, so the map has to
            // give up its bits here and still answer the same.
            QVERIFY(!map.keepsBits());
            expectSame(map, model);
        }
    }

    // Three in ten rowids deleted at random over a million: an eighth of a byte and a
    // little per rowid, where runs would take 24 bytes a gap.
    void manyGapsTakeABitARowid() {
        QRandomGenerator random(7);
        PositionMap map;
        map.prepare(1, 1'000'000, 700'000);
        std::int64_t held = 0;
        for (std::int64_t rowid = 1; rowid <= 1'000'000; ++rowid) {
            // Both ends are kept whatever the draw, so the range given to prepare() is exact and
            // the last position must be rowid 1,000,000.
            if (rowid == 1 || rowid == 1'000'000 || random.bounded(10) >= 3) {
                map.insert(rowid);
                ++held;
            }
        }
        QCOMPARE(map.size(), held);
        QVERIFY(map.keepsBits());
        // The limit is 125,000 + 15,625 + 1,024 = 141,649 bytes; some 210,000 gaps at 24 bytes
        // would be about 5 million.
        QVERIFY2(map.memoryBytes() <= 1'000'000 / 8 + 1'000'000 / 64 + 1024,
                 qPrintable(QStringLiteral("%1 bytes").arg(map.memoryBytes())));
        QCOMPARE(map.rowidAt(held).value_or(-1), 1'000'000);
        QCOMPARE(map.positionOf(1'000'000).value_or(-1), held);
    }

    void randomOperationsMatchTheModel() {
        QRandomGenerator random(20261222);
        PositionMap map;
        map.assignDense(1, 300);
        std::vector<std::int64_t> model(300);
        std::iota(model.begin(), model.end(), 1);
        std::int64_t next = 301;
        for (int step = 0; step < 2000; ++step) {
            // Removals are twice as likely as inserts, so the 300 rowids tend to run out well
            // within the 2000 steps and the map is also used empty and refilled. Since next only
            // grows, push_back keeps the model sorted.
            if (random.bounded(3) == 0 || model.empty()) {
                map.insert(next);
                model.push_back(next++);
            } else {
                const auto position = random.bounded(static_cast<int>(model.size())) + 1;
                QVERIFY(map.removeAt(position));
                model.erase(model.begin() + position - 1);
            }
        }
        expectSame(map, model);
    }
};

QTEST_APPLESS_MAIN(tst_PositionMap)
#include "tst_PositionMap.moc"
