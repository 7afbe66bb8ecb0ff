#include <QTest>

#include "SyncPhases.h"
#include "SyncTestCase.h"

using namespace corvilo::test;

using corvilo::sync::SyncPhases;
using corvilo::sync::SyncSummary;

namespace {

QStringList phaseNames(const SyncPhases& phases) {
    QStringList names;
    for (const auto& entry : phases.phases()) names.append(entry.first);
    return names;
}

}  // namespace

// A sync that finds nothing to send keeps the file's header, and the next sync reads no
// contact while the header shows no write since. Any write to the file after it, by any
// program and in any way, must still reach the server.
class tst_SettledSync : public SyncTestCase {
    Q_OBJECT

    // One sync, with its phases.
    QStringList syncPhases(const QString& file, SyncSummary* summary) {
        SyncPhases phases;
        const auto result =
            fixture_->sync(file, summary, QStringLiteral("wonder"), nullptr, &phases);
        if (!result) qWarning("%s", qPrintable(result.error()));
        return result ? phaseNames(phases) : QStringList{QStringLiteral("<failed>")};
    }

    // A file synced until its last sync found nothing to send, and a second file synced
    // with it.
    std::pair<QString, QString> settledFiles() {
        const QString a = fixture_->newFile(
            QStringLiteral("a"),
            {SyncFixture::contact(QStringLiteral("x")), SyncFixture::contact(QStringLiteral("y"))});
        const QString b = fixture_->newFile(QStringLiteral("b"));
        syncOk(a);
        syncOk(a);
        syncOk(b);
        return {a, b};
    }

private Q_SLOTS:
    void settledSyncReadsNoContact() {
        const QString a = fixture_->newFile(
            QStringLiteral("a"),
            {SyncFixture::contact(QStringLiteral("x")), SyncFixture::contact(QStringLiteral("y"))});
        SyncSummary summary;
        QVERIFY(syncPhases(a, &summary).contains(QStringLiteral("local scan")));
        QCOMPARE(summary.sent, 2);
        // The uploads' new token was written since: this one reads the contacts again.
        QVERIFY(syncPhases(a, &summary).contains(QStringLiteral("local scan")));
        QCOMPARE(summary.line(), SyncSummary().line());
        for (int pass = 0; pass < 2; ++pass) {
            const QStringList phases = syncPhases(a, &summary);
            QVERIFY2(!phases.contains(QStringLiteral("local scan")), qPrintable(phases.join(u',')));
            QVERIFY(phases.contains(QStringLiteral("settled check")));
            QCOMPARE(summary.line(), SyncSummary().line());
        }
    }

    void everyLaterWriteGoesUp_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("deletedThere");
        const QString edit = QStringLiteral("UPDATE data SET TP = '02-9999' WHERE CNAME = 'x';");
        QTest::newRow("edit") << edit << 1 << 0;
        QTest::newRow("add") << QStringLiteral("INSERT INTO data (CNAME) VALUES ('new');") << 1
                             << 0;
        QTest::newRow("delete") << QStringLiteral("DELETE FROM data WHERE CNAME = 'x';") << 0 << 1;
        QTest::newRow("edit, file left in WAL mode")
            << QStringLiteral("PRAGMA journal_mode = WAL;") + edit << 1 << 0;
        QTest::newRow("edit in WAL mode, then back")
            << QStringLiteral("PRAGMA journal_mode = WAL;") + edit +
                   QStringLiteral("PRAGMA journal_mode = DELETE;")
            << 1 << 0;
        QTest::newRow("edit in a file synced before changes were marked")
            << QStringLiteral(
                   "DROP TRIGGER sync_changed_contact_inserted; "
                   "DROP TRIGGER sync_changed_contact_updated; "
                   "DROP TABLE sync_changed;") +
                   edit
            << 1 << 0;
        QTest::newRow("edit, then VACUUM") << edit + QStringLiteral("VACUUM;") << 1 << 0;
        QTest::newRow("edits in exclusive locking mode")
            << QStringLiteral("PRAGMA locking_mode = EXCLUSIVE;") + edit +
                   QStringLiteral("UPDATE data SET ICQ = '7' WHERE CNAME = 'x';")
            << 1 << 0;
        QTest::newRow("edit without a journal")
            << QStringLiteral("PRAGMA journal_mode = OFF;") + edit << 1 << 0;
        QTest::newRow("edit in a transaction with a rollback before")
            << QStringLiteral("BEGIN; DELETE FROM data; ROLLBACK; BEGIN;") + edit +
                   QStringLiteral("COMMIT;")
            << 1 << 0;
    }

    void everyLaterWriteGoesUp() {
        QFETCH(QString, sql);
        QFETCH(int, sent);
        QFETCH(int, deletedThere);
        const auto [a, b] = settledFiles();
        SyncFixture::exec(a, sql);
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.sent, sent);
        QCOMPARE(summary.deletedThere, deletedThere);
        syncOk(b);
        QCOMPARE(SyncFixture::contents(b), SyncFixture::contents(a));
        // And settled again afterwards: the next write is found as well.
        syncOk(a);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET EMAIL = 'y@a' WHERE CNAME = 'y'"));
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
    }

    // A sync that takes the server's change leaves a new header; a local edit after it is
    // still found.
    void editAfterAChangeFromTheServerGoesUp() {
        const auto [a, b] = settledFiles();
        SyncFixture::exec(b, QStringLiteral("UPDATE data SET TP = '1' WHERE CNAME = 'y'"));
        syncOk(b);
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.received, 1);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '2' WHERE CNAME = 'x'"));
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
        syncOk(b, &summary);
        QCOMPARE(summary.received, 1);
        QCOMPARE(SyncFixture::contents(b), SyncFixture::contents(a));
    }
};

QTEST_GUILESS_MAIN(tst_SettledSync)
#include "tst_SettledSync.moc"
