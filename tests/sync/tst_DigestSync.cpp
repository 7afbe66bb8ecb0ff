/*
 * Runs discovery, repeated syncs and refused logins against an address book reached through a
 * proxy that has its own password. initTestCase starts the Radicale fixture, puts the proxy in
 * front of it and points the fixture at the proxied book, so the tests after it depend on that
 * setup. They share one server and run in declaration order, which is why the sync test can count
 * exactly two cards: the contact of the wrong-password test is created later.
 */
#include <QTcpSocket>
#include <QTest>

#include "CardDavClient.h"
#include "DavTransport.h"
#include "DigestProxy.h"
#include "SyncFixture.h"

using namespace corvilo::test;
using namespace corvilo::sync;

namespace {

// The proxy's own password differs from the server's: only a client that passed the
// proxy's digest check reaches the server, with the proxy's credentials.
const QString kDigestPassword = QStringLiteral("through digest");

}  // namespace

// Syncs with a server that asks for digest authentication: a real lighttpd in front of a
// real Radicale.
class tst_DigestSync : public QObject {
    Q_OBJECT

    SyncFixture fixture_{false};
    // Built in initTestCase, because it needs the base URL of a server that has already started.
    // Declared after fixture_, so it is destroyed before the server it forwards to.
    std::unique_ptr<DigestProxy> proxy_;

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(fixture_.start(&error), qPrintable(error));
        proxy_ = std::make_unique<DigestProxy>(
            fixture_.server().baseUrl(),
            DigestProxy::Credentials{QStringLiteral("alice"), kDigestPassword},
            DigestProxy::Credentials{QStringLiteral("alice"), QStringLiteral("wonder")});
        QVERIFY2(proxy_->start(&error), qPrintable(error));
        // From here on the fixture's own syncs go through the proxy as well and have to pass
        // digest.
        fixture_.useBook(proxy_->proxied(fixture_.book()));
    }

    // The front server takes digest only: basic with the right password is refused.
    void basicIsRefused() {
        QTcpSocket socket;
        const QUrl base = proxy_->proxied(fixture_.server().baseUrl());
        socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
        QVERIFY(socket.waitForConnected(10000));
        // Written by hand on a bare socket, so no client code can answer the challenge and hide
        // the first reply.
        socket.write("PROPFIND " + fixture_.book().path().toUtf8() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 0\r\nContent-Length: 0\r\n"
                     "Authorization: Basic " +
                     QByteArray("alice:" + kDigestPassword.toUtf8()).toBase64() +
                     "\r\nConnection: close\r\n\r\n");
        // Reads until the server closes, which "Connection: close" asks for, or until ten seconds
        // pass without data.
        QByteArray answer;
        while (socket.waitForReadyRead(10000)) answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 401"), answer.constData());
        QVERIFY2(answer.contains("WWW-Authenticate: Digest"), answer.constData());
    }

    void discoveryAndSyncThroughDigest() {
        DavTransport::Settings settings;
        settings.user = QStringLiteral("alice");
        settings.password = kDigestPassword;
        DavTransport transport(settings);
        CardDavClient client(transport);
        QList<AddressBookInfo> books;
        const DavOutcome found =
            client.discover(proxy_->proxied(fixture_.server().baseUrl()), &books);
        QVERIFY2(found.ok(), qPrintable(found.message));
        QCOMPARE(books.size(), 1);
        QCOMPARE(books[0].url, fixture_.book());

        const QString a =
            fixture_.newFile(QStringLiteral("a"), {SyncFixture::contact(QStringLiteral("甲")),
                                                   SyncFixture::contact(QStringLiteral("乙"))});
        const QString b = fixture_.newFile(QStringLiteral("b"));
        SyncSummary summary;
        auto result = fixture_.sync(a, &summary, kDigestPassword);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(summary.sent, 2);
        SyncFixture::exec(a, QStringLiteral("UPDATE data SET TP = 'edited' WHERE CNAME = '甲'"));
        result = fixture_.sync(a, &summary, kDigestPassword);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(summary.sent, 1);
        result = fixture_.sync(b, &summary, kDigestPassword);
        QVERIFY2(result, qPrintable(result.error()));
        // The second file starts empty, so its first sync brings both contacts, one of them with
        // the edit already in it.
        QCOMPARE(summary.received, 2);
        QCOMPARE(SyncFixture::contents(b), SyncFixture::contents(a));
        QCOMPARE(SyncFixture::contents(b).filter(QStringLiteral("|edited|")).size(), 1);
        QCOMPARE(fixture_.serverCards().size(), 2);
    }

    void wrongPasswordThroughDigest() {
        const QString c =
            fixture_.newFile(QStringLiteral("c"), {SyncFixture::contact(QStringLiteral("丙"))});
        const QStringList before = SyncFixture::contents(c);
        // This password is right for Radicale but wrong for the proxy, so the refusal has to come
        // from the digest check in front. The checks below require that a refused sync leaves the
        // file's rows as they were and puts no card on the server.
        const auto refused = fixture_.sync(c, nullptr, QStringLiteral("wonder"));
        QVERIFY(!refused);
        QVERIFY2(refused.error().contains(QStringLiteral("密碼")), qPrintable(refused.error()));
        QCOMPARE(SyncFixture::contents(c), before);
        QVERIFY(fixture_.serverCards().filter(QStringLiteral("丙")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_DigestSync)
#include "tst_DigestSync.moc"
