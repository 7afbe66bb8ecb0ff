#include <QTest>

#include "CardDavClient.h"
#include "DavTransport.h"
#include "SyncFixture.h"
#include "XandikosServer.h"

using namespace corvilo::test;
using namespace corvilo::sync;

namespace {

QByteArray cardWithoutUid(const QByteArray& name, const QByteArray& phone) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nN:;;;;\r\nX-CORVILO-CNAME:" + name +
           "\r\nX-CORVILO-TP:" + phone + "\r\nEND:VCARD\r\n";
}

}  // namespace

// Cards without UID, left by another client on a server that keeps them (a real
// Xandikos): each comes down once, keeps the identity it got here, and nothing is lost or
// doubled by later syncs in either direction.
class tst_CardWithoutUid : public QObject {
    Q_OBJECT

    XandikosServer server_;
    SyncFixture files_{false};  // the data files and the sync; the server is Xandikos
    QUrl book_;

    // The texts of the cards on the server, read through the protocol.
    QStringList serverCards() {
        DavTransport transport({});
        CardDavClient client(transport);
        RemoteChanges all;
        if (!client.changesSince(book_, QString(), &all).ok()) return {QStringLiteral("<error>")};
        QStringList paths;
        for (const CardVersion& version : all.changed) paths.append(version.path);
        QList<RemoteCard> cards;
        if (!client.fetch(book_, paths, &cards).ok()) return {QStringLiteral("<error>")};
        QStringList texts;
        for (const RemoteCard& card : cards) texts.append(QString::fromUtf8(card.data));
        return texts;
    }

    void syncOk(const QString& file, SyncSummary* summary) {
        const auto result = files_.sync(file, summary);
        QVERIFY2(result, qPrintable(result.error()));
    }

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(server_.start(&error), qPrintable(error));
        book_ = server_.addressBookUrl();
        files_.useBook(book_);
    }

    void syncsDownOnceAndKeepsItsIdentity() {
        DavTransport transport({});
        CardDavClient client(transport);
        const auto put = client.upload(
            book_, {{book_.path() + QStringLiteral("one.vcf"), cardWithoutUid("One", "1"), {}},
                    {book_.path() + QStringLiteral("two.vcf"), cardWithoutUid("Two", "2"), {}}});
        QVERIFY2(put[0].outcome.ok() && put[1].outcome.ok(), qPrintable(put[0].outcome.message));
        QVERIFY(!serverCards().join(u'\n').contains(QStringLiteral("UID")));

        const QString a = files_.newFile(QStringLiteral("a"));
        SyncSummary summary;
        syncOk(a, &summary);
        QCOMPARE(summary.received, 2);
        const QString identityQuery =
            QStringLiteral("SELECT uid || ' ' || path FROM sync_card ORDER BY path");
        const QStringList identity = SyncFixture::query(a, identityQuery);
        QCOMPARE(identity.size(), 2);
        QVERIFY(!identity[0].startsWith(u' ') && !identity[1].startsWith(u' '));
        QVERIFY(identity[0].section(u' ', 0, 0) != identity[1].section(u' ', 0, 0));
        for (int pass = 0; pass < 2; ++pass) {
            syncOk(a, &summary);
            QCOMPARE(summary.line(), SyncSummary().line());
            QCOMPARE(SyncFixture::query(a, identityQuery), identity);
        }

        // An edit goes back to the card's own place; a second file gets each card once.
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = '9' WHERE CNAME = 'One'"));
        syncOk(a, &summary);
        QCOMPARE(summary.sent, 1);
        QCOMPARE(SyncFixture::query(a, identityQuery), identity);
        const QString b = files_.newFile(QStringLiteral("b"));
        syncOk(b, &summary);
        QCOMPARE(summary.received, 2);
        syncOk(a, &summary);
        QCOMPARE(summary.line(), SyncSummary().line());
        const QStringList rows = SyncFixture::contents(a);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.filter(QStringLiteral("One|||||9")).size(), 1);
        QCOMPARE(rows.filter(QStringLiteral("Two|||||2")).size(), 1);
        QCOMPARE(SyncFixture::contents(b), rows);
        const QStringList cards = serverCards();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.filter(QStringLiteral("X-CORVILO-TP:9")).size(), 1);
        QCOMPARE(cards.filter(QStringLiteral("X-CORVILO-TP:2")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_CardWithoutUid)
#include "tst_CardWithoutUid.moc"
