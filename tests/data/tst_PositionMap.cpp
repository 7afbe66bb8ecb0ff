/*
 * Drives a PositionMap and a sorted vector of rowids through the same changes and requires the
 * same answers from both. A rowid's position is its vector index plus one. Dense fills, removals
 * and inserts are each tried alone, then removals and appends are mixed at random, with one shared
 * helper comparing the whole contents.
 */
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <vector>

#include "PositionMap.h"

using corvilo::data::PositionMap;

// The map against the obvious model, a sorted vector of rowids.
class tst_PositionMap : public QObject {
    Q_OBJECT

private:
    // Looks up each row in both directions, then checks that the positions just outside, 0 and
    // size + 1, give nothing. A missing answer becomes -1, which no model here holds, so it fails
    // the comparison.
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
        map.assignDense(5, 1'000'000);
        QCOMPARE(map.runCount(), std::size_t{1});
        QCOMPARE(map.rowidAt(1).value(), 5);
        QCOMPARE(map.rowidAt(1'000'000).value(), 1'000'004);
        // Rowids start at 5, so the position is 500000 - 5 + 1 = 499996.
        QCOMPARE(map.positionOf(500'000).value(), 499'996);
        QVERIFY(!map.positionOf(4));
        QVERIFY(!map.positionOf(1'000'005));
    }

    void removalsSplitAndMergeRuns_data() {
        QTest::addColumn<QList<int>>("removePositions");
        QTest::newRow("first") << QList<int>{1};
        QTest::newRow("last") << QList<int>{10};
        QTest::newRow("middle splits") << QList<int>{5};
        // Positions close up after each removal, so this takes rowids 1, 3, 5, 7 and 9 and leaves
        // the even ones.
        QTest::newRow("every other") << QList<int>{1, 2, 3, 4, 5};
        // Takes rowids 5, 6 and 7 in turn.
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
        // The order covers extending a run, starting one apart, going in front, and landing
        // between held rowids.
        for (std::int64_t rowid : {10, 11, 12, 20, 5, 15, 13, 1, 21}) {
            map.insert(rowid);
            model.insert(std::upper_bound(model.begin(), model.end(), rowid), rowid);
            expectSame(map, model);
        }
        map.insert(12);  // already held: nothing changes
        expectSame(map, model);
    }

    void randomOperationsMatchTheModel() {
        // The fixed seed repeats the same sequence on each run.
        QRandomGenerator random(20261222);
        PositionMap map;
        map.assignDense(1, 300);
        std::vector<std::int64_t> model(300);
        std::iota(model.begin(), model.end(), 1);
        std::int64_t next = 301;
        for (int step = 0; step < 2000; ++step) {
            // Removals outnumber inserts about two to one, so the map can run empty; then only an
            // insert is possible.
            if (random.bounded(3) == 0 || model.empty()) {
                map.insert(next);
                // Rowids only grow, so appending keeps the model sorted.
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
