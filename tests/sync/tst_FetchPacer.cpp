#include <QTest>

#include "FetchPacer.h"

using corvilo::sync::FetchPacer;

// The multigets' size and number in flight against servers of different kinds, each
// answering as a formula of the request: the pacer sees only the answers' times.
class tst_FetchPacer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizesToTheServer_data() {
        QTest::addColumn<double>("msPerCard");
        QTest::addColumn<bool>("oneAtATime");  // the server works on one request at a time
        QTest::addColumn<int>("parallel");
        QTest::addColumn<int>("largestBatch");
        // Radicale: 0.1 ms a card, slower still for each request more at once.
        QTest::newRow("fast, one at a time") << 0.1 << true << 1 << 250;
        QTest::newRow("fast, many workers") << 0.1 << false << 6 << 250;
        // Xandikos with 10,000 cards: 64 ms a card; an answer within an eighth of 45 s.
        QTest::newRow("slow, one at a time") << 64.0 << true << 1 << 5625 / 64;
    }
    void sizesToTheServer() {
        QFETCH(double, msPerCard);
        QFETCH(bool, oneAtATime);
        QFETCH(int, parallel);
        QFETCH(int, largestBatch);
        FetchPacer pacer(45000);
        for (int i = 0; i < 60; ++i) {
            const int cards = pacer.batchSize();
            const double contention = oneAtATime ? pacer.parallel() * 1.2 : 1.0;
            pacer.answered(cards, static_cast<qint64>(cards * msPerCard * contention + 1),
                           pacer.parallel());
        }
        QCOMPARE(pacer.parallel(), parallel);
        QVERIFY2(pacer.batchSize() <= largestBatch && pacer.batchSize() >= largestBatch / 2,
                 qPrintable(QString::number(pacer.batchSize())));
    }

    void timeoutHalvesAndGoesOneAtATime() {
        FetchPacer pacer(45000);
        for (int i = 0; i < 10; ++i) pacer.answered(pacer.batchSize(), 10, pacer.parallel());
        QVERIFY(pacer.parallel() > 1);
        const int before = pacer.batchSize();
        pacer.timedOut();
        QCOMPARE(pacer.batchSize(), before / 2);
        QCOMPARE(pacer.parallel(), 1);
        for (int i = 0; i < 10; ++i) pacer.timedOut();
        QCOMPARE(pacer.batchSize(), 10);
    }
};

QTEST_APPLESS_MAIN(tst_FetchPacer)
#include "tst_FetchPacer.moc"
