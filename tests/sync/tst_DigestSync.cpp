/*
 * Tests digest authentication at three levels: whole syncs through a lighttpd that guards a
 * Radicale, the reading of single challenge headers without any network, and the renewal of nonces
 * against a small server written here. The syncs share one proxy, and the fixture's book address
 * points at it, so a test that uses another proxy has to set that address back. How often the
 * client was challenged is read from the proxy's access log. Cards stay on the server from test to
 * test, so later tests look only for their own.
 */
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>

#include "CardDavClient.h"
#include "DavTransport.h"
#include "DigestChallenge.h"
#include "DigestProxy.h"
#include "HostileServer.h"
#include "SyncFixture.h"

using namespace corvilo::test;
using namespace corvilo::sync;

// Lets the enum be a column of the test data in oneChallengePerSync. The macro has to stand
// outside any namespace, hence the full name.
Q_DECLARE_METATYPE(corvilo::test::DigestProxy::Algorithm)

namespace {

// The proxy's own password differs from the server's: only a client that passed the
// proxy's digest check reaches the server, with the proxy's credentials.
const QString kDigestPassword = QStringLiteral("through digest");

// A server of the test's own whose nonce the test renews: it checks each answer as a
// Digest server does, calls an answer to an old nonce stale (or, `refuseAll`, every
// answer), and keeps the nonce and count of each answer it accepted.
class RenewingNonces {
public:
    // The handler keeps `this`, so the object must stay where it was built for as long as the
    // server runs.
    RenewingNonces()
        : server_([this](const QByteArray& head) { return HostileServer::Answer{answer(head)}; }) {}

    QUrl url() const { return server_.url(QStringLiteral("/book/")); }
    // Counts every request received, those answered with a challenge included.
    int requests() const { return server_.requestCount(); }
    // From here on an answer to the previous nonce is called stale, though its password is right.
    void renew(const QByteArray& nonce) { nonce_ = nonce; }
    void refuseAll() { refuseAll_ = true; }
    QList<QByteArray> accepted() const { return accepted_; }

private:
    static QByteArray md5(const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    }
    // The space or comma demanded before the name keeps "nonce" from matching inside "cnonce".
    // Quotes are optional, so both nonce="one" and nc=00000001 are read; a field that is absent
    // gives an empty value.
    static QByteArray field(const QByteArray& authorization, const char* name) {
        const QRegularExpression pattern(
            QStringLiteral("[ ,]%1=\"?([^\",]*)").arg(QLatin1StringView(name)));
        return pattern.match(QString::fromLatin1(authorization)).captured(1).toLatin1();
    }
    // The stale mark tells the client that only the nonce was out of date, so it may try again
    // with the same password. The realm must be the one used for the hash in answer().
    QByteArray challenge(bool stale) const {
        return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"test\", nonce=\"" +
               nonce_ + "\", qop=\"auth\", algorithm=MD5" + (stale ? ", stale=TRUE" : "") +
               "\r\nContent-Length: 0\r\n\r\n";
    }
    // No credentials or a wrong response bring a plain challenge, a right response to an old nonce
    // a stale one, and only a right response to the current nonce is accepted and recorded.
    QByteArray answer(const QByteArray& head) {
        QByteArray authorization;
        for (const QByteArray& line : head.split('\n')) {
            // Header names are compared without regard to case; "authorization:" is 14 characters
            // long, and trimming also removes the carriage return that splitting at line feeds
            // leaves behind.
            if (line.toLower().startsWith("authorization:")) authorization = line.mid(14).trimmed();
        }
        if (authorization.isEmpty()) return challenge(false);
        const QByteArray method = head.left(head.indexOf(' '));
        const QByteArray secret = md5("alice:test:" + kDigestPassword.toUtf8());
        // The Digest formula for qop=auth, computed with the nonce the client sent and not with
        // the current one. An answer to an old nonce thus still proves the password and gets as
        // far as the stale check.
        const QByteArray expected =
            md5(secret + ':' + field(authorization, "nonce") + ':' + field(authorization, "nc") +
                ':' + field(authorization, "cnonce") +
                ":auth:" + md5(method + ':' + field(authorization, "uri")));
        if (field(authorization, "response") != expected) return challenge(false);
        // Comes after the check of the response: a wrong password must never be called stale, or
        // the client would take it for right.
        if (refuseAll_ || field(authorization, "nonce") != nonce_) return challenge(true);
        accepted_.append(nonce_ + ' ' + field(authorization, "nc"));
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    }

    QByteArray nonce_ = "one";
    bool refuseAll_ = false;
    QList<QByteArray> accepted_;
    // Declared last, so it is built after the members its handler uses and destroyed before them.
    HostileServer server_;
};

}  // namespace

// Syncs with a server that asks for digest authentication: a real lighttpd in front of a
// real Radicale.
class tst_DigestSync : public QObject {
    Q_OBJECT

    SyncFixture fixture_{false};
    QUrl backendBook_;  // the book on Radicale itself
    // Empty until initTestCase, and then used by every test that does not bring a proxy of its
    // own.
    std::unique_ptr<DigestProxy> proxy_;

    // Returns a proxy that is not yet started. The first credentials are those a client must show,
    // the second those the proxy uses towards Radicale.
    std::unique_ptr<DigestProxy> proxyWith(DigestProxy::Algorithm algorithm) {
        return std::make_unique<DigestProxy>(
            fixture_.server().baseUrl(),
            DigestProxy::Credentials{QStringLiteral("alice"), kDigestPassword},
            DigestProxy::Credentials{QStringLiteral("alice"), QStringLiteral("wonder")}, algorithm);
    }

    // A proxy's access log once no line has come for a while: it writes a request's line
    // after its answer.
    static QList<QByteArray> settledLog(const DigestProxy& proxy) {
        // Reads the log every 100 ms and stops when a read brings nothing new, but not before the
        // third, so it takes at least 300 ms. After 50 rounds, about 5 s, it returns what there
        // is.
        QList<QByteArray> log = proxy.accessLog();
        for (int wait = 0; wait < 50; ++wait) {
            QTest::qWait(100);
            const QList<QByteArray> later = proxy.accessLog();
            if (later.size() == log.size() && wait >= 2) break;
            log = later;
        }
        return log;
    }

    // The challenges a sync of `file` through `proxy` met, and the requests it made.
    std::pair<int, qsizetype> challengesOfSync(const DigestProxy& proxy, const QString& file) {
        // The log has to settle before the sync as well, or late lines from earlier requests would
        // be counted as part of this one.
        const qsizetype before = settledLog(proxy).size();
        const auto result = fixture_.sync(file, nullptr, kDigestPassword);
        if (!result) qWarning("%s", qPrintable(result.error()));
        const QList<QByteArray> log = settledLog(proxy);
        const auto challenges =
            std::count_if(log.cbegin() + before, log.cend(),
                          [](const QByteArray& line) { return line.startsWith("401 "); });
        // A failed sync gives -1, which no expected count equals, so it cannot pass for a sync
        // with few challenges.
        return {result ? int(challenges) : -1, log.size() - before};
    }

private Q_SLOTS:
    // The order matters: the proxy needs the address of the running Radicale, and the book's own
    // address must be saved before useBook replaces it with the one through the proxy.
    void initTestCase() {
        QString error;
        QVERIFY2(fixture_.start(&error), qPrintable(error));
        backendBook_ = fixture_.book();
        proxy_ = proxyWith(DigestProxy::Algorithm::Md5);
        QVERIFY2(proxy_->start(&error), qPrintable(error));
        fixture_.useBook(proxy_->proxied(backendBook_));
    }

    // The front server takes digest only: basic with the right password is refused.
    void basicIsRefused() {
        // Written by hand on a socket, because the client would answer the digest challenge and so
        // hide the refusal of Basic.
        QTcpSocket socket;
        const QUrl base = proxy_->proxied(fixture_.server().baseUrl());
        socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
        QVERIFY(socket.waitForConnected(10000));
        socket.write("PROPFIND " + fixture_.book().path().toUtf8() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 0\r\nContent-Length: 0\r\n"
                     "Authorization: Basic " +
                     QByteArray("alice:" + kDigestPassword.toUtf8()).toBase64() +
                     "\r\nConnection: close\r\n\r\n");
        // Reads until the server closes the connection, as the request asks it to; otherwise the
        // last wait would run its full ten seconds.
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
        // The address found is the one through the proxy, so the syncs that follow do not go
        // around it.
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
        QCOMPARE(summary.received, 2);
        QCOMPARE(SyncFixture::contents(b), SyncFixture::contents(a));
        QCOMPARE(SyncFixture::contents(b).filter(QStringLiteral("|edited|")).size(), 1);
        // Still two cards after the edit: it replaced its card and did not add another.
        QCOMPARE(fixture_.serverCards().size(), 2);
    }

    // Only a sync's first request meets the server's challenge: every later one, on any of
    // the connections, goes with an answer to it; with MD5, and with SHA-256 in lighttpd's
    // challenge.
    void oneChallengePerSync_data() {
        QTest::addColumn<DigestProxy::Algorithm>("algorithm");
        QTest::newRow("MD5") << DigestProxy::Algorithm::Md5;
        QTest::newRow("SHA-256") << DigestProxy::Algorithm::Sha256;
    }
    void oneChallengePerSync() {
        QFETCH(DigestProxy::Algorithm, algorithm);
        std::unique_ptr<DigestProxy> own;
        // A proxy is built for one algorithm, so SHA-256 gets its own, while MD5 uses the shared
        // one.
        if (algorithm != DigestProxy::Algorithm::Md5) {
            own = proxyWith(algorithm);
            QString error;
            QVERIFY2(own->start(&error), qPrintable(error));
            fixture_.useBook(own->proxied(backendBook_));
        }
        // Runs even when a failed check leaves the function early. Being declared after `own`, it
        // resets the address before that proxy is destroyed.
        auto back = qScopeGuard([this] { fixture_.useBook(proxy_->proxied(backendBook_)); });
        const DigestProxy& proxy = own ? *own : *proxy_;
        // The rows share one server, so the tag in the names keeps their contacts apart.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QList<QStringList> contacts;
        for (int i = 0; i < 100; ++i)
            contacts.append(SyncFixture::contact(tag + QStringLiteral("人%1").arg(i)));
        const QString d = fixture_.newFile(tag, contacts);
        const auto [first, firstRequests] = challengesOfSync(proxy, d);
        QCOMPARE(first, 1);
        // Makes sure that the single challenge was counted over many requests, since a hundred
        // contacts were sent.
        QVERIFY2(firstRequests > 100, qPrintable(QString::number(firstRequests)));
        // Nothing has changed, yet one challenge is expected again: what the client learnt does
        // not carry over from one sync to the next.
        QCOMPARE(challengesOfSync(proxy, d).first, 1);
        const QString changed = tag + QStringLiteral(" changed once");
        // Matches one contact exactly: for the MD5 row "MD5人1", not "MD5人10".
        SyncFixture::exec(
            d, QStringLiteral("UPDATE data SET TP = '%1' WHERE CNAME = '%2人1'").arg(changed, tag));
        const auto [again, changedRequests] = challengesOfSync(proxy, d);
        QCOMPARE(again, 1);
        // More than the challenged request and its repetition, so there were later requests that
        // could have been challenged.
        QVERIFY(changedRequests > 2);
        QCOMPARE(fixture_.serverCards().filter(changed).size(), 1);
    }

    // Challenges as servers write them: the one answered, or none we can answer.
    void challengesRead_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArrayList>("answerHolds");  // empty: no answer
        QTest::addColumn<bool>("stale");
        QTest::newRow("lighttpd")
            << QByteArray(
                   R"(Digest realm="r", charset=UTF-8, algorithm=MD5, nonce="n", qop="auth")")
            << QByteArrayList{"realm=\"r\"", "nonce=\"n\"", "algorithm=MD5",
                              "qop=auth, nc=00000001"}
            << false;
        // A challenge without qop or algorithm is still answered. The path must go into the answer
        // as it was given, with its %20 not decoded.
        QTest::newRow("after Basic, without qop")
            << QByteArray("Basic realm=\"x\", Digest realm=\"y\", nonce=\"n\"")
            << QByteArrayList{"realm=\"y\"", "uri=\"/a%20b\""} << false;
        // Two challenges in one header: the stronger algorithm wins although it comes second.
        QTest::newRow("SHA-256 chosen over MD5")
            << QByteArray(
                   R"(Digest realm="r", nonce="a", algorithm=MD5, Digest realm="r", nonce="b", algorithm=SHA-256, qop="auth")")
            << QByteArrayList{"nonce=\"b\"", "algorithm=SHA-256"} << false;
        // A comma inside quotes must not end the field, and an escaped quote goes back escaped as
        // it came. Of the two kinds of qop on offer, plain auth is chosen.
        QTest::newRow("quoted comma and escape")
            << QByteArray(
                   "Digest realm=\"a, b\", nonce=\"n\\\"x\", opaque=\"o\", qop=\"auth,auth-int\"")
            << QByteArrayList{"realm=\"a, b\"", "nonce=\"n\\\"x\"", "opaque=\"o\"", "qop=auth"}
            << false;
        QTest::newRow("stale") << QByteArray("Digest realm=\"r\", nonce=\"n\", stale=TRUE")
                               << QByteArrayList{"nonce=\"n\""} << true;
        QTest::newRow("auth-int only")
            << QByteArray("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"") << QByteArrayList{}
            << false;
        // An algorithm that is not known gives no answer at all, not one computed with MD5.
        QTest::newRow("unknown algorithm")
            << QByteArray("Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256")
            << QByteArrayList{} << false;
        QTest::newRow("no Digest")
            << QByteArray("Negotiate, Basic realm=\"x\"") << QByteArrayList{} << false;
    }
    void challengesRead() {
        QFETCH(QByteArray, header);
        QFETCH(QByteArrayList, answerHolds);
        QFETCH(bool, stale);
        std::optional<DigestChallenge> picked = DigestChallenge::pick(header);
        // The empty list stands for "no answer expected", so the test ends here for those rows.
        QCOMPARE(picked.has_value(), !answerHolds.isEmpty());
        if (!picked) return;
        QCOMPARE(picked->stale(), stale);
        const QByteArray answer =
            picked->answer(QStringLiteral("alice"), QStringLiteral("pw"), "GET", "/a%20b");
        for (const QByteArray& part : answerHolds)
            QVERIFY2(answer.contains(part), answer.constData());
    }

    // A nonce the server renewed: the answer it calls stale goes once more with the new
    // nonce, counted from one again; a server that calls every answer stale is not asked
    // for ever.
    void staleNonceAnsweredAgain() {
        RenewingNonces server;
        DavTransport::Settings settings;
        settings.user = QStringLiteral("alice");
        settings.password = kDigestPassword;
        DavTransport transport(settings);
        DavRequest request;
        request.method = "GET";
        request.url = server.url();
        QVERIFY(transport.send(request).succeeded());
        QVERIFY(transport.send(request).succeeded());
        // Two sends, three requests: the first was challenged and repeated, the second went with
        // its answer at once.
        QCOMPARE(server.requests(), 3);
        server.renew("two");
        QVERIFY(transport.send(request).succeeded());
        QVERIFY(transport.send(request).succeeded());
        // Three more: the answer to the old nonce, its repetition with the new one, and the last
        // send, which goes through directly.
        QCOMPARE(server.requests(), 6);
        QCOMPARE(server.accepted(), (QList<QByteArray>{"one 00000001", "one 00000002",
                                                       "two 00000001", "two 00000002"}));
        server.refuseAll();
        const DavReply refused = transport.send(request);
        QCOMPARE(int(refused.failure), int(DavReply::Failure::Unauthorized));
        // At most three more than before, so the client gives up after a few tries and reports the
        // refusal.
        QVERIFY2(server.requests() <= 9, qPrintable(QString::number(server.requests())));
    }

    void wrongPasswordThroughDigest() {
        const QString c =
            fixture_.newFile(QStringLiteral("c"), {SyncFixture::contact(QStringLiteral("丙"))});
        const QStringList before = SyncFixture::contents(c);
        // This password is right for Radicale but not for the proxy, so the sync could succeed
        // only by going around the digest check.
        const auto refused = fixture_.sync(c, nullptr, QStringLiteral("wonder"));
        QVERIFY(!refused);
        QVERIFY2(refused.error().contains(QStringLiteral("密碼")), qPrintable(refused.error()));
        // A refused sync must leave the file as it was, and the next check shows that nothing
        // reached the server either.
        QCOMPARE(SyncFixture::contents(c), before);
        QVERIFY(fixture_.serverCards().filter(QStringLiteral("丙")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_DigestSync)
#include "tst_DigestSync.moc"
