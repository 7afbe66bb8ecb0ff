#include <QTest>

#include "CardDavClient.h"
#include "DavTransport.h"
#include "HostileServer.h"
#include "RadicaleServer.h"

using namespace corvilo::test;
using namespace corvilo::sync;

namespace {

QByteArray card(const QString& uid, const QString& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() +
           "\r\nN:" + name.toUtf8() + ";;;;\r\nEND:VCARD\r\n";
}

QByteArray multistatusAnswer() {
    const QByteArray body =
        "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\"><response><href>/</href>"
        "<propstat><prop><current-user-principal><href>/p/</href></current-user-principal>"
        "</prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>";
    return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

// The CardDAV client against a real Radicale: discovery, conditional writes, sync reports,
// authentication and certificates; and against hostile answers no real server gives.
class tst_CardDavClient : public QObject {
    Q_OBJECT

    RadicaleServer server_;
    QUrl book_;

    DavTransport::Settings settings(const QString& password = QStringLiteral("wonder")) const {
        DavTransport::Settings settings;
        settings.user = QStringLiteral("alice");
        settings.password = password;
        settings.acceptedFingerprint = server_.certificateFingerprint();
        settings.idleTimeoutMs = 20000;
        return settings;
    }

private Q_SLOTS:
    void initTestCase() {
        QString error;
        QVERIFY2(server_.start(&error), qPrintable(error));
        book_ = server_.createAddressBook(QStringLiteral("alice"), QStringLiteral("contacts"));
        server_.createAddressBook(QStringLiteral("alice"), QStringLiteral("work"));
    }

    void discoversTheAddressBooks() {
        DavTransport transport(settings());
        CardDavClient client(transport);
        QList<AddressBookInfo> books;
        DavOutcome outcome = client.discover(server_.baseUrl(), &books);
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        QStringList paths;
        for (const auto& book : books) paths.append(book.url.path());
        paths.sort();
        QCOMPARE(paths,
                 (QStringList{QStringLiteral("/alice/contacts/"), QStringLiteral("/alice/work/")}));

        // The address of a book itself is taken as it stands.
        outcome = client.discover(book_, &books);
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        QCOMPARE(books.size(), 1);
        QCOMPARE(books[0].url, book_);
    }

    void conditionalWritesAndSyncReports() {
        DavTransport transport(settings());
        CardDavClient client(transport);
        const QString path = book_.path() + QStringLiteral("w1.vcf");

        RemoteChanges start;
        QVERIFY(client.changesSince(book_, QString(), &start).ok());
        QVERIFY(!start.syncToken.isEmpty());

        auto put =
            client.upload(book_, {{path, card(QStringLiteral("w1"), QStringLiteral("One")), {}}});
        QVERIFY2(put[0].outcome.ok(), qPrintable(put[0].outcome.message));
        const QByteArray etag1 = put[0].etag;
        QVERIFY(!etag1.isEmpty());
        // A second "new" card at the same place is refused, not written over.
        put =
            client.upload(book_, {{path, card(QStringLiteral("w1"), QStringLiteral("Other")), {}}});
        QCOMPARE(put[0].outcome.kind, DavOutcome::Kind::Conflict);
        // A change made against an old etag is refused.
        put = client.upload(
            book_, {{path, card(QStringLiteral("w1"), QStringLiteral("Two")), "\"stale\""}});
        QCOMPARE(put[0].outcome.kind, DavOutcome::Kind::Conflict);
        put = client.upload(book_,
                            {{path, card(QStringLiteral("w1"), QStringLiteral("Two")), etag1}});
        QVERIFY(put[0].outcome.ok());
        const QByteArray etag2 = put[0].etag;
        QVERIFY(etag2 != etag1);

        RemoteChanges changes;
        QVERIFY(client.changesSince(book_, start.syncToken, &changes).ok());
        QVERIFY(!changes.complete);
        QCOMPARE(changes.changed.size(), 1);
        QCOMPARE(changes.changed[0].path, path);
        QCOMPARE(changes.changed[0].etag, etag2);

        QList<RemoteCard> cards;
        QVERIFY(
            client.fetch(book_, {path, book_.path() + QStringLiteral("missing.vcf")}, &cards).ok());
        QCOMPARE(cards.size(), 1);
        QVERIFY(cards[0].data.contains("FN:Two"));
        QCOMPARE(cards[0].etag, etag2);

        QCOMPARE(client.remove(book_, {{path, etag1}})[0].kind, DavOutcome::Kind::Conflict);
        // No etag: not sent at all, the card stays.
        QCOMPARE(client.remove(book_, {{path, {}}})[0].kind, DavOutcome::Kind::Conflict);
        QVERIFY(client.fetch(book_, {path}, &cards).ok());
        QCOMPARE(cards.size(), 1);
        QVERIFY(client.remove(book_, {{path, etag2}})[0].ok());
        const QString token = changes.syncToken;
        QVERIFY(client.changesSince(book_, token, &changes).ok());
        QCOMPARE(changes.removed, QStringList{path});
        QVERIFY(changes.changed.isEmpty());
    }

    void forgottenSyncTokenFallsBackToAFullListing() {
        DavTransport transport(settings());
        CardDavClient client(transport);
        const QString path = book_.path() + QStringLiteral("t1.vcf");
        QVERIFY(
            client.upload(book_, {{path, card(QStringLiteral("t1"), QStringLiteral("T")), {}}})[0]
                .outcome.ok());
        RemoteChanges changes;
        const DavOutcome outcome = client.changesSince(
            book_, QStringLiteral("http://radicale.org/ns/sync/0000dead"), &changes);
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        QVERIFY(changes.complete);
        QVERIFY(!changes.syncToken.isEmpty());
        bool listed = false;
        for (const auto& version : changes.changed) listed |= version.path == path;
        QVERIFY(listed);
    }

    void wrongPasswordIsRefusedClearly() {
        DavTransport transport(settings(QStringLiteral("wrong")));
        CardDavClient client(transport);
        RemoteChanges changes;
        const DavOutcome outcome = client.changesSince(book_, QString(), &changes);
        QCOMPARE(outcome.kind, DavOutcome::Kind::Failed);
        QCOMPARE(outcome.transportFailure, DavReply::Failure::Unauthorized);
        QVERIFY(outcome.message.contains(QStringLiteral("密碼")));
    }

    void unknownCertificateIsRefusedWithItsFingerprint() {
        DavTransport::Settings untrusting = settings();
        untrusting.acceptedFingerprint.clear();
        DavTransport transport(untrusting);
        const DavReply reply = transport.send({"PROPFIND", book_, {}, {}, {{"Depth", "0"}}});
        QCOMPARE(reply.failure, DavReply::Failure::Untrusted);
        QCOMPARE(reply.peerFingerprint, server_.certificateFingerprint());
        QVERIFY(reply.message.contains(server_.certificateFingerprint()));
        // The same fingerprint written with colons and in capitals is accepted.
        QString spelled;
        for (int i = 0; i < reply.peerFingerprint.size(); i += 2) {
            if (i) spelled += u':';
            spelled += reply.peerFingerprint.mid(i, 2).toUpper();
        }
        untrusting.acceptedFingerprint = spelled;
        DavTransport accepting(untrusting);
        QCOMPARE(accepting.send({"PROPFIND", book_, {}, {}, {{"Depth", "0"}}}).status, 207);
    }

    void hostileAnswersAreRefused_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("failure");
        const QByteArray html = "<html><body>It works!</body></html>";
        QTest::newRow("html page")
            << "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/html\r\nContent-Length: " +
                   QByteArray::number(html.size()) + "\r\n\r\n" + html
            << false << int(DavReply::Failure::None);
        QTest::newRow("announced 1 GB")
            << QByteArray(
                   "HTTP/1.1 207 Multi-Status\r\nContent-Length: 1073741824\r\n\r\n<multistatus")
            << false << int(DavReply::Failure::TooLarge);
        QTest::newRow("endless chunks")
            << QByteArray("HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n") << true
            << int(DavReply::Failure::TooLarge);
        QTest::newRow("redirect elsewhere")
            << QByteArray(
                   "HTTP/1.1 301 Moved\r\nLocation: https://evil.example/steal\r\nContent-Length: "
                   "0\r\n\r\n")
            << false << int(DavReply::Failure::Redirect);
        QTest::newRow("redirect to plain http elsewhere")
            << QByteArray(
                   "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/\r\nContent-Length: 0\r\n\r\n")
            << false << int(DavReply::Failure::Redirect);
    }
    void hostileAnswersAreRefused() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, endless);
        QFETCH(int, failure);
        HostileServer hostile([&](const QByteArray&) {
            return HostileServer::Answer{answer, endless};
        });
        DavTransport::Settings limited = settings();
        limited.maxBodyBytes = qint64{1024} * 1024;
        DavTransport transport(limited);
        CardDavClient client(transport);
        QList<AddressBookInfo> books;
        const DavOutcome outcome = client.discover(hostile.url(QStringLiteral("/book/")), &books);
        QVERIFY(!outcome.ok());
        QVERIFY(!outcome.message.isEmpty());
        QCOMPARE(int(outcome.transportFailure), failure);
        QVERIFY(books.isEmpty());
        // The client ended the transfer: the server stops on its own only at 1 GB. How much
        // got through before the abort depends on how soon the client's thread ran.
        QVERIFY(hostile.bytesSent() < (1LL << 30));
    }

    void redirectToAnotherHostOnlyWithConsent() {
        const QByteArray toOther = "HTTP/1.1 301 Moved\r\nLocation: http://localhost:";
        HostileServer hostile([&](const QByteArray& head) {
            if (head.startsWith("PROPFIND /start")) {
                return HostileServer::Answer{toOther + QByteArray::number(0) + "/\r\n\r\n"};
            }
            return HostileServer::Answer{multistatusAnswer()};
        });
        HostileServer::Script redirecting = [&](const QByteArray& head) {
            if (head.startsWith("PROPFIND /start")) {
                return HostileServer::Answer{toOther + QByteArray::number(hostile.serverPort()) +
                                             "/landed\r\nContent-Length: 0\r\n\r\n"};
            }
            return HostileServer::Answer{multistatusAnswer()};
        };
        HostileServer origin(redirecting);
        QList<QUrl> asked;
        for (bool agree : {false, true}) {
            DavTransport transport(settings());
            transport.setOriginApproval([&](const QUrl&, const QUrl& to) {
                asked.append(to);
                return agree;
            });
            const DavReply reply =
                transport.send({"PROPFIND", origin.url(QStringLiteral("/start")), {}, {}, {}});
            if (agree) {
                QCOMPARE(reply.status, 207);
                QCOMPARE(reply.url.host(), QStringLiteral("localhost"));
            } else {
                QCOMPARE(reply.failure, DavReply::Failure::Redirect);
                QCOMPARE(hostile.requestCount(), 0);
            }
        }
        QCOMPARE(asked.size(), 2);
        QCOMPARE(hostile.requestCount(), 1);
    }

    // Last: these stop and change the server.
    void stoppedServerIsAClearFailure() {
        server_.stop();
        DavTransport transport(settings());
        CardDavClient client(transport);
        RemoteChanges changes;
        const DavOutcome outcome = client.changesSince(book_, QString(), &changes);
        QCOMPARE(outcome.transportFailure, DavReply::Failure::Network);
        QVERIFY(outcome.message.contains(QStringLiteral("無法連線")));
        QVERIFY(server_.start());
    }

    void changedCertificateIsRefused() {
        const QString before = server_.certificateFingerprint();
        DavTransport::Settings pinned = settings();
        server_.stop();
        QString error;
        QVERIFY2(server_.replaceCertificate(&error), qPrintable(error));
        QVERIFY2(server_.start(&error), qPrintable(error));
        QVERIFY(server_.certificateFingerprint() != before);
        DavTransport transport(pinned);
        const DavReply reply = transport.send({"PROPFIND", book_, {}, {}, {{"Depth", "0"}}});
        QCOMPARE(reply.failure, DavReply::Failure::Untrusted);
        QVERIFY(reply.message.contains(QStringLiteral("變更")));
        QCOMPARE(reply.peerFingerprint, server_.certificateFingerprint());
    }
};

QTEST_GUILESS_MAIN(tst_CardDavClient)
#include "tst_CardDavClient.moc"
