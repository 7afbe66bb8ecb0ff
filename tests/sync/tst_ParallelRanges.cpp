// Work spread over threads in ranges: every item once, on as many threads as the ranges
// allow, and a small count kept on the calling thread.
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QTest>
#include <QThread>
#include <atomic>
#include <vector>

#include "ParallelRanges.h"

using corvilo::sync::forEachRange;

class tst_ParallelRanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyItemOnceOnItsThreads_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("minPerRange");
        QTest::addColumn<int>("maxThreads");
        QTest::addColumn<int>("threads");
        QTest::newRow("none") << 0 << 500 << 4 << 0;
        QTest::newRow("below one range") << 499 << 500 << 4 << 1;
        QTest::newRow("two ranges, the second one longer") << 2999 << 1000 << 4 << 2;
        QTest::newRow("just short of two ranges") << 1999 << 1000 << 4 << 1;
        QTest::newRow("capped by the threads") << 10001 << 500 << 4 << 4;
        QTest::newRow("one thread allowed") << 10000 << 500 << 1 << 1;
        QTest::newRow("ranges of one") << 7 << 0 << 8 << 7;
    }
    void everyItemOnceOnItsThreads() {
        QFETCH(int, count);
        QFETCH(int, minPerRange);
        QFETCH(int, maxThreads);
        QFETCH(int, threads);
        std::vector<std::atomic<int>> visits(static_cast<size_t>(count));
        QMutex mutex;
        QSet<QThread*> seen;
        std::atomic<int> running = 0;
        forEachRange(static_cast<size_t>(count), static_cast<size_t>(minPerRange), maxThreads,
                     [&](size_t begin, size_t end) {
                         QVERIFY(begin < end);
                         for (size_t i = begin; i < end; ++i) ++visits[i];
                         {
                             const QMutexLocker lock(&mutex);
                             seen.insert(QThread::currentThread());
                         }
                         // Each range waits for the others, so that none can take over
                         // another's thread; ranges run one after another would time out.
                         ++running;
                         const QDeadlineTimer deadline(5000);
                         while (running < threads && !deadline.hasExpired())
                             QThread::yieldCurrentThread();
                     });
        for (int i = 0; i < count; ++i) QCOMPARE(visits[static_cast<size_t>(i)].load(), 1);
        QCOMPARE(seen.size(), threads);
        if (threads == 1) QVERIFY(seen.contains(QThread::currentThread()));
    }
};

QTEST_GUILESS_MAIN(tst_ParallelRanges)
#include "tst_ParallelRanges.moc"
