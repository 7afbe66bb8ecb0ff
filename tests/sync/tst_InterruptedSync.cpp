#include <QProcess>
#include <QTest>

#include "ContactStore.h"
#include "SyncTestCase.h"

using namespace corvilo::test;

namespace {

QStringList contacts(int count) {
    QStringList rows;
    for (int i = 1; i <= count; ++i)
        rows.append(SyncFixture::contact(QStringLiteral("c%1").arg(i)).join(u'|'));
    rows.sort();
    return rows;
}

QList<QStringList> contactValues(int count) {
    QList<QStringList> values;
    for (int i = 1; i <= count; ++i)
        values.append(SyncFixture::contact(QStringLiteral("c%1").arg(i)));
    return values;
}

}  // namespace

// A sync in a process of its own, killed or cut off from its server between the server's
// answer and the local commit, then run again: nothing lost, nothing twice.
class tst_InterruptedSync : public SyncTestCase {
    Q_OBJECT

    // Starts the driver on `file`, stopping at `stage`; true once it waits there.
    bool startPaused(QProcess& driver, const QString& file, const QString& stage) {
        driver.start(
            QStringLiteral(SYNC_DRIVER),
            {file, fixture_->book().toString(), QStringLiteral("alice"), QStringLiteral("wonder"),
             fixture_->server().certificateFingerprint(), QStringLiteral("--pause-at"), stage});
        QByteArray said;
        while (!said.contains("PAUSED")) {
            if (!driver.waitForReadyRead(60000)) {
                qWarning("driver: %s %s", said.constData(),
                         driver.readAllStandardError().constData());
                return false;
            }
            said += driver.readAllStandardOutput();
        }
        return true;
    }

private Q_SLOTS:
    void killedAfterTheServerTookTheCards() {
        const QString a = fixture_->newFile(QStringLiteral("a"), contactValues(5));
        QProcess driver;
        QVERIFY(startPaused(driver, a, QStringLiteral("sent")));
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(fixture_->serverCards().size(), 5);
        // Run again: the cards the server took are recognised, not sent a second time.
        QVERIFY(fixture_->sync(a));
        QCOMPARE(fixture_->serverCards().size(), 5);
        QCOMPARE(SyncFixture::contents(a), contacts(5));
        const QString b = fixture_->newFile(QStringLiteral("b"));
        QVERIFY(fixture_->sync(b));
        QCOMPARE(SyncFixture::contents(b), contacts(5));
    }

    void killedBeforeStoringWhatCameDown() {
        const QString a = fixture_->newFile(QStringLiteral("a"), contactValues(4));
        QVERIFY(fixture_->sync(a));
        const QString b =
            fixture_->newFile(QStringLiteral("b"), {SyncFixture::contact(QStringLiteral("c1"))});
        QProcess driver;
        QVERIFY(startPaused(driver, b, QStringLiteral("fetched")));
        driver.kill();
        QVERIFY(driver.waitForFinished());
        QCOMPARE(SyncFixture::contents(b), contacts(1));
        QVERIFY(fixture_->sync(b));
        QCOMPARE(SyncFixture::contents(b), contacts(4));
        QCOMPARE(fixture_->serverCards().size(), 4);
    }

    // A running phone book holds the file too: the sync's writes take turns with its saves,
    // it sees the synced contacts when it reads again, and what it saves while a sync runs
    // goes up with the next one.
    void phoneBookSavesDuringASync() {
        const QString a = fixture_->newFile(QStringLiteral("a"), contactValues(2));
        corvilo::data::ContactStore phoneBook;
        QVERIFY(phoneBook.open(a));
        const long long versionBefore = phoneBook.dataVersion();
        QProcess driver;
        QVERIFY(startPaused(driver, a, QStringLiteral("sent")));
        corvilo::data::ContactRecord saved;
        saved[0] = QStringLiteral("c3");
        for (int i = 1; i < 9; ++i) saved[i] = QStringLiteral("c3-%1").arg(i);
        QVERIFY(phoneBook.insert(saved));
        driver.write("\n");
        driver.closeWriteChannel();
        QVERIFY(driver.waitForFinished(60000));
        QVERIFY2(driver.exitCode() == 0, driver.readAllStandardError().right(3000).constData());
        QCOMPARE(fixture_->serverCards().size(), 2);
        QVERIFY(fixture_->sync(a));
        QCOMPARE(fixture_->serverCards().size(), 3);

        const QString b = fixture_->newFile(QStringLiteral("b"));
        corvilo::data::ContactStore other;
        QVERIFY(other.open(b));
        const long long otherBefore = other.dataVersion();
        QVERIFY(fixture_->sync(b));
        QVERIFY(other.dataVersion() != otherBefore);
        QCOMPARE(other.count(), 3);
        QVERIFY(phoneBook.dataVersion() != versionBefore);
        QCOMPARE(SyncFixture::contents(b), contacts(3));
    }

    void serverStoppedDuringTheSync() {
        const QString a = fixture_->newFile(QStringLiteral("a"), contactValues(3));
        QProcess driver;
        QVERIFY(startPaused(driver, a, QStringLiteral("fetched")));
        fixture_->server().stop();
        driver.write("\n");
        driver.closeWriteChannel();
        QVERIFY(driver.waitForFinished(60000));
        QCOMPARE(driver.exitCode(), 1);
        QVERIFY(
            QString::fromUtf8(driver.readAllStandardOutput()).contains(QStringLiteral("無法連線")));
        QCOMPARE(SyncFixture::contents(a), contacts(3));
        QVERIFY(fixture_->server().start());
        QVERIFY(fixture_->sync(a));
        QCOMPARE(fixture_->serverCards().size(), 3);
    }
};

QTEST_GUILESS_MAIN(tst_InterruptedSync)
#include "tst_InterruptedSync.moc"
