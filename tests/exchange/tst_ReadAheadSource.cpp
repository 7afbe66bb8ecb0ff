// Reading a source on a thread of its own: the handlers see exactly what the source
// reported, in its order and on the calling thread; a handler's false stops the source;
// and the reader runs only a bounded way ahead of a slow taker, however large the file.
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ReadAheadQueue.h"
#include "ReadAheadSource.h"

using namespace corvilo;
using exchange::ContactSource;
using exchange::ReadAheadLimits;
using exchange::SourceItem;
using exchange::SourceProblem;

namespace {

// What one event was: its kind, and the number it carries.
struct Seen {
    char kind;  // 'i' item, 'p' problem, 'g' progress
    qint64 number;
    bool operator==(const Seen&) const = default;
};

// A source that reports `count` events, every seventh a problem and every eleventh a
// progress, the rest contacts whose cards take `cardBytes`; then ends with `outcome`.
class ScriptedSource : public ContactSource {
public:
    ScriptedSource(qint64 count, qsizetype cardBytes, platform::Result outcome)
        : count_(count), cardBytes_(cardBytes), outcome_(std::move(outcome)) {}

    static char kindOf(qint64 number) {
        if (number % 7 == 3) return 'p';
        if (number % 11 == 5) return 'g';
        return 'i';
    }

    platform::Result read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                          const ProgressHandler& onProgress) override {
        thread = std::this_thread::get_id();
        for (qint64 number = 0; number < count_; ++number) {
            ++reported;
            bool goOn = true;
            if (kindOf(number) == 'p') {
                goOn = onProblem(SourceProblem{number, QStringLiteral("bad"), false});
            } else if (kindOf(number) == 'g') {
                goOn = onProgress(number, count_);
            } else {
                SourceItem item;
                item.position = number;
                item.record[0] = QString::number(number);
                item.card = QByteArray(cardBytes_, 'x');
                reportedBytes += cardBytes_;
                goOn = onItem(std::move(item));
            }
            if (!goOn) {
                stoppedAt = number;
                return platform::Result::success();
            }
        }
        return outcome_;
    }

    std::atomic<qint64> reported = 0;
    std::atomic<qint64> reportedBytes = 0;  // of the contacts' cards
    qint64 stoppedAt = -1;
    std::thread::id thread;

private:
    qint64 count_;
    qsizetype cardBytes_;
    platform::Result outcome_;
};

// Reads `source` ahead, noting every event; `stopAt` is the number of the event whose
// handler says to stop (-1 for none), `onEach` runs before each handler returns.
struct Taker {
    std::vector<Seen> seen;
    bool allOnCallingThread = true;
    qint64 stopAt = -1;
    std::function<void(qint64)> onEach = [](qint64) {};

    platform::Result read(ContactSource& source) {
        const std::thread::id caller = std::this_thread::get_id();
        const auto note = [&](char kind, qint64 number) {
            allOnCallingThread = allOnCallingThread && std::this_thread::get_id() == caller;
            seen.push_back({kind, number});
            onEach(number);
            return number != stopAt;
        };
        exchange::ReadAheadSource ahead(source);
        return ahead.read(
            [&](SourceItem&& item) {
                const bool goOn = note('i', item.position);
                return item.record[0] == QString::number(item.position) && goOn;
            },
            [&](const SourceProblem& problem) { return note('p', problem.position); },
            [&](qint64 done, qint64) { return note('g', done); });
    }
};

std::vector<Seen> script(qint64 count) {
    std::vector<Seen> events;
    for (qint64 number = 0; number < count; ++number)
        events.push_back({ScriptedSource::kindOf(number), number});
    return events;
}

// Until the source has come to its `reported`th event, or long enough that it never will.
void waitForReported(const ScriptedSource& source, qint64 reported) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (source.reported.load() < reported && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

class tst_ReadAheadSource : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deliversAllInOrderOnTheCallingThread_data();
    void deliversAllInOrderOnTheCallingThread();
    void aHandlerStopsTheSource_data();
    void aHandlerStopsTheSource();
    void readsOnlyABoundedWayAhead_data();
    void readsOnlyABoundedWayAhead();
};

void tst_ReadAheadSource::deliversAllInOrderOnTheCallingThread_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("fails");
    QTest::newRow("nothing") << qint64{0} << false;
    QTest::newRow("less than a batch") << qint64{5} << false;
    QTest::newRow("many batches") << qint64{20000} << false;
    QTest::newRow("the source's failure comes back") << qint64{3000} << true;
}

void tst_ReadAheadSource::deliversAllInOrderOnTheCallingThread() {
    QFETCH(qint64, count);
    QFETCH(bool, fails);
    const platform::Result outcome =
        fails ? platform::Result::failure(QStringLiteral("讀不到")) : platform::Result::success();
    ScriptedSource source(count, 40, outcome);
    Taker taker;
    const platform::Result result = taker.read(source);
    QCOMPARE(bool(result), !fails);
    if (fails) QCOMPARE(result.error(), QStringLiteral("讀不到"));
    QVERIFY(taker.seen == script(count));
    QVERIFY(taker.allOnCallingThread);
    QVERIFY(source.thread != std::this_thread::get_id());
}

// Stopped by a handler, the reading ends there as a success, even where the source would
// have failed further on, and the source itself is told to stop soon after.
void tst_ReadAheadSource::aHandlerStopsTheSource_data() {
    QTest::addColumn<qint64>("stopAt");
    QTest::newRow("at the first contact") << qint64{0};
    QTest::newRow("at a problem") << qint64{10};
    QTest::newRow("at a progress (a cancel)") << qint64{5000 * 11 + 5};
    QTest::newRow("at a contact late in the file") << qint64{90001};
}

void tst_ReadAheadSource::aHandlerStopsTheSource() {
    QFETCH(qint64, stopAt);
    const qint64 count = 10'000'000;
    ScriptedSource source(count, 40, platform::Result::failure(QStringLiteral("壞了")));
    Taker taker;
    taker.stopAt = stopAt;
    QVERIFY(taker.read(source));
    QVERIFY(taker.seen == script(stopAt + 1));
    QVERIFY(source.stoppedAt >= stopAt);
    // Ahead by no more than the queue holds, not on to the end of the source.
    QVERIFY2(source.stoppedAt < stopAt + 10000, qPrintable(QString::number(source.stoppedAt)));
}

// At most the queue, the batch being taken, the one being filled and the event in the
// source's hands: in events for small cards, in bytes for large ones.
void tst_ReadAheadSource::readsOnlyABoundedWayAhead_data() {
    QTest::addColumn<qsizetype>("cardBytes");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("mostEvents");  // -1: not the bound that holds
    QTest::addColumn<qint64>("mostBytes");
    const auto events = static_cast<qint64>(ReadAheadLimits::kBatchEvents);
    const auto batches = static_cast<qint64>(ReadAheadLimits::kMaxBatches);
    const qint64 queue = ReadAheadLimits::kMaxBytes;
    QTest::newRow("small cards") << qsizetype{40} << qint64{40000} << (batches + 2) * events + 1
                                 << queue;
    const qsizetype mebibyte = qsizetype{1} << 20;
    QTest::newRow("cards of 1 MiB")
        << mebibyte << qint64{200} << qint64{-1} << queue + 2 * (queue / 4 + mebibyte) + mebibyte;
    // Larger than the queue may hold: each one still goes through, alone.
    QTest::newRow("cards larger than the queue")
        << 2 * ReadAheadLimits::kMaxBytes << qint64{12} << qint64{-1} << 3 * 2 * queue;
}

void tst_ReadAheadSource::readsOnlyABoundedWayAhead() {
    QFETCH(qsizetype, cardBytes);
    QFETCH(qint64, count);
    QFETCH(qint64, mostEvents);
    QFETCH(qint64, mostBytes);
    ScriptedSource source(count, cardBytes, platform::Result::success());
    Taker taker;
    qint64 eventsAhead = 0;
    qint64 bytesAhead = 0;
    qint64 takenBytes = 0;
    taker.onEach = [&](qint64 number) {
        // A slow taker: the source gets time to run as far ahead as it may.
        if (number % 1000 == 0 || cardBytes > 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(number == 0 ? 200 : 2));
        // However slow the machine (a sanitizer build makes a large card slow to fill),
        // the first one is held until the source has gone past the next two.
        if (number == 0) waitForReported(source, 3);
        if (ScriptedSource::kindOf(number) == 'i') takenBytes += cardBytes;
        eventsAhead = std::max(eventsAhead, source.reported.load() - number);
        bytesAhead = std::max(bytesAhead, source.reportedBytes.load() - takenBytes);
    };
    QVERIFY(taker.read(source));
    QCOMPARE(qint64(taker.seen.size()), count);
    const QString ahead =
        QStringLiteral("%1 events, %2 bytes ahead").arg(eventsAhead).arg(bytesAhead);
    if (mostEvents >= 0) QVERIFY2(eventsAhead <= mostEvents, qPrintable(ahead));
    QVERIFY2(bytesAhead <= mostBytes, qPrintable(ahead));
    // The reading did run ahead: not one event at a time.
    QVERIFY2(eventsAhead > 2, qPrintable(ahead));
}

QTEST_GUILESS_MAIN(tst_ReadAheadSource)
#include "tst_ReadAheadSource.moc"
