/*
 * Drives the CardDAV client and its transport through Qt Test, first against a real Radicale and
 * then against local servers whose answers the tests script themselves. Each test builds its own
 * transport from the shared settings, puts a client on it where the protocol matters, or sends raw
 * requests where only the reply does. The Radicale server and the address of its contacts book are
 * shared by the whole class and set up once, before the first test. Qt runs the slots in the order
 * they are declared, and what one test leaves on the server is there for the next.
 */
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "CardDavClient.h"
#include "DavAnswers.h"
#include "DavTransport.h"
#include "HostileServer.h"
#include "RadicaleServer.h"

using namespace corvilo::test;
using namespace corvilo::sync;

namespace {

// Lines end in CRLF as vCard asks, and the name fills both FN and the family part of N: "One"
// gives "FN:One" and "N:One;;;;". Neither argument is escaped, so callers must pass text without
// commas, semicolons or line breaks.
QByteArray card(const QString& uid, const QString& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() +
           "\r\nN:" + name.toUtf8() + ";;;;\r\nEND:VCARD\r\n";
}

// A complete, valid answer for tests that care about the transport and not about the content. The
// length header is computed from the body, so the text can be edited freely. The body is 227 bytes
// long, which the trickling test relies on: at 300 ms a byte it would take over a minute.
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
    // Set in initTestCase and not read again when the server restarts, so the server has to come
    // back at the same address. Its path ends in a slash, which is why tests append a bare file
    // name to get the path of a card.
    QUrl book_;

    // Reads the server's fingerprint at the moment of the call. Settings taken before a change of
    // certificate therefore keep the old fingerprint, which changedCertificateIsRefused depends
    // on.
    DavTransport::Settings settings(const QString& password = QStringLiteral("wonder")) const {
        DavTransport::Settings settings;
        settings.user = QStringLiteral("alice");
        settings.password = password;
        settings.acceptedFingerprint = server_.certificateFingerprint();
        settings.idleTimeoutMs = 20000;
        return settings;
    }

private Q_SLOTS:
    // Qt runs this before the tests and skips them all if it fails. The second book is there so
    // that discovery has more than one to find.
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
        // The order in which the server lists its books is not part of the check.
        paths.sort();
        QCOMPARE(paths,
                 (QStringList{QStringLiteral("/alice/contacts/"), QStringLiteral("/alice/work/")}));

        // The address of a book itself is taken as it stands.
        outcome = client.discover(book_, &books);
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        // The list still held two books from the first call, so a count of one also shows that
        // discover replaces the content of the list and does not append to it.
        QCOMPARE(books.size(), 1);
        QCOMPARE(books[0].url, book_);
    }

    // Follows one card from creation to removal. Each write carries the etag it is based on, and
    // the two etags gained on the way serve later as the current and the outdated version. The
    // card is gone at the end, so the test leaves the book as it found it.
    void conditionalWritesAndSyncReports() {
        DavTransport transport(settings());
        CardDavClient client(transport);
        const QString path = book_.path() + QStringLiteral("w1.vcf");

        RemoteChanges start;
        // An empty token asks for the state from the beginning. The token that comes back marks
        // the point from which the next report counts.
        QVERIFY(client.changesSince(book_, QString(), &start).ok());
        QVERIFY(!start.syncToken.isEmpty());

        auto put =
            client.upload(book_, {{path, card(QStringLiteral("w1"), QStringLiteral("One")), {}}});
        QVERIFY2(put[0].outcome.ok(), qPrintable(put[0].outcome.message));
        const QByteArray etag1 = put[0].etag;
        // An empty etag in an upload means "this card is new", so without a real one here the
        // later conditional write would test the wrong case.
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
        // The etag has to move with the content, or a client holding the first version could not
        // be told from one holding the second.
        QVERIFY(etag2 != etag1);

        RemoteChanges changes;
        QVERIFY(client.changesSince(book_, start.syncToken, &changes).ok());
        // A known token gives only the differences. The card was created and then changed since
        // that token, with two refused writes between, yet it is reported once, with its latest
        // etag.
        QVERIFY(!changes.complete);
        QCOMPARE(changes.changed.size(), 1);
        QCOMPARE(changes.changed[0].path, path);
        QCOMPARE(changes.changed[0].etag, etag2);

        // Two paths are asked for and one exists. The missing one is no failure of the fetch: the
        // outcome is ok and the list simply holds one card.
        QList<RemoteCard> cards;
        QVERIFY(
            client.fetch(book_, {path, book_.path() + QStringLiteral("missing.vcf")}, &cards).ok());
        QCOMPARE(cards.size(), 1);
        QVERIFY(cards[0].data.contains("FN:Two"));
        QCOMPARE(cards[0].etag, etag2);

        // etag1 was valid until the second upload, so this is the removal of a card that has
        // changed since it was read.
        QCOMPARE(client.remove(book_, {{path, etag1}})[0].kind, DavOutcome::Kind::Conflict);
        // No etag: not sent at all, the card stays.
        QCOMPARE(client.remove(book_, {{path, {}}})[0].kind, DavOutcome::Kind::Conflict);
        QVERIFY(client.fetch(book_, {path}, &cards).ok());
        QCOMPARE(cards.size(), 1);
        QVERIFY(client.remove(book_, {{path, etag2}})[0].ok());
        // Copied first, because the next call writes its result into the same object the token
        // comes from.
        const QString token = changes.syncToken;
        QVERIFY(client.changesSince(book_, token, &changes).ok());
        // The report after a removal names the path under removed only; the card must not show up
        // as changed too.
        QCOMPARE(changes.removed, QStringList{path});
        QVERIFY(changes.changed.isEmpty());
    }

    // When the server does not accept the token, the client must not report an error but start
    // over and say so through `complete`. A caller then knows that a card not listed is gone,
    // which it could not conclude from a list of differences. The card uploaded here stays in the
    // book.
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
        // The listing is searched for the card and its size is not checked, so the test does not
        // depend on what else the book holds.
        bool listed = false;
        for (const auto& version : changes.changed) listed |= version.path == path;
        QVERIFY(listed);
    }

    // The failure must be told apart from a network fault, both by its kind and in the message,
    // where the text looked for is the Chinese word for password. Rewording the program's messages
    // means changing these checks as well.
    void wrongPasswordIsRefusedClearly() {
        DavTransport transport(settings(QStringLiteral("wrong")));
        CardDavClient client(transport);
        RemoteChanges changes;
        const DavOutcome outcome = client.changesSince(book_, QString(), &changes);
        QCOMPARE(outcome.kind, DavOutcome::Kind::Failed);
        QCOMPARE(outcome.transportFailure, DavReply::Failure::Unauthorized);
        QVERIFY(outcome.message.contains(QStringLiteral("密碼")));
    }

    // Uses the transport alone, since the fingerprint is carried by the reply. With nothing
    // accepted beforehand the connection is refused, but the reply holds the fingerprint, so that
    // a user can compare it and accept it.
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
        // Puts a colon before each pair of digits but the first, so "ab12cd" becomes "AB:12:CD".
        // Accepting this form means the comparison ignores case and separators.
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
        // The expected transport failure is None because the HTTP exchange itself is in order. The
        // refusal has to come from the client, which finds no multistatus in the body.
        QTest::newRow("html page")
            << "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/html\r\nContent-Length: " +
                   QByteArray::number(html.size()) + "\r\n\r\n" + html
            << false << int(DavReply::Failure::None);
        // Only twelve bytes of body follow, so TooLarge can come only from the announced length,
        // which is 1024 times the limit set in the test.
        QTest::newRow("announced 1 GB")
            << QByteArray(
                   "HTTP/1.1 207 Multi-Status\r\nContent-Length: 1073741824\r\n\r\n<multistatus")
            << false << int(DavReply::Failure::TooLarge);
        // Chunked transfer announces no total length, so here the limit can work only by counting
        // the bytes as they arrive.
        QTest::newRow("endless chunks")
            << QByteArray("HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n") << true
            << int(DavReply::Failure::TooLarge);
        // No approval callback is set in this test, and a change of origin without one counts as
        // refused.
        QTest::newRow("redirect elsewhere")
            << QByteArray(
                   "HTTP/1.1 301 Moved\r\nLocation: https://evil.example/steal\r\nContent-Length: "
                   "0\r\n\r\n")
            << false << int(DavReply::Failure::Origin);
        // Expects Redirect where the row above expects Origin: this target fails for another
        // reason than missing consent. Plain http to localhost, in
        // redirectToAnotherHostOnlyWithConsent, does get as far as the question.
        QTest::newRow("redirect to plain http elsewhere")
            << QByteArray(
                   "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/\r\nContent-Length: 0\r\n\r\n")
            << false << int(DavReply::Failure::Redirect);
    }
    void hostileAnswersAreRefused() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, endless);
        QFETCH(int, failure);
        // The lambda holds references to the fetched values, which are declared before the server
        // and so outlive it.
        HostileServer hostile([&](const QByteArray&) {
            return HostileServer::Answer{answer, endless};
        });
        DavTransport::Settings limited = settings();
        // 1 MiB, small enough for the oversized rows to reach it quickly.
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

    // Two local servers: `origin` redirects /start to the port of `hostile`, which counts the
    // requests that reach it. The same redirect is tried with consent refused and then given.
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
        // The refusal comes first because the request counter of `hostile` is never reset: it must
        // still be zero after the first pass and one after the second.
        for (bool agree : {false, true}) {
            DavTransport transport(settings());
            // Records each target it is asked about. Every pass has its own transport, so two
            // entries in all mean one question per transport.
            transport.setOriginApproval([&](const QUrl&, const QUrl& to) {
                asked.append(to);
                return agree;
            });
            const DavReply reply =
                transport.send({"PROPFIND", origin.url(QStringLiteral("/start")), {}, {}, {}});
            if (agree) {
                QCOMPARE(reply.status, 207);
                // The reply carries the address it finally came from, not the one asked for.
                QCOMPARE(reply.url.host(), QStringLiteral("localhost"));
            } else {
                QCOMPARE(reply.failure, DavReply::Failure::Origin);
                QVERIFY(reply.message.contains(DavTransport::originText(origin.url())));
                QVERIFY(reply.message.contains(
                    QStringLiteral("http://localhost:%1").arg(hostile.serverPort())));
                QCOMPARE(hostile.requestCount(), 0);
            }
        }
        QCOMPARE(asked.size(), 2);
        QCOMPARE(hostile.requestCount(), 1);
    }

    // The password goes only to the origin given: a principal, home or book the server
    // places on another port is refused, naming both, and reached only with consent.
    void credentialsStayWithTheGivenOrigin_data() {
        // Each row names the one step of discovery that the given server places on the other port.
        QTest::addColumn<QString>("elsewhere");
        QTest::newRow("principal") << QStringLiteral("principal");
        QTest::newRow("home") << QStringLiteral("home");
        QTest::newRow("book") << QStringLiteral("book");
    }
    void credentialsStayWithTheGivenOrigin() {
        QFETCH(QString, elsewhere);
        HostileServer other(
            [&](const QByteArray& head) { return davDiscoveryStep(head, QString(), QUrl()); });
        HostileServer given(
            [&](const QByteArray& head) { return davDiscoveryStep(head, elsewhere, other.url()); });
        // Refusal first again: `other` lives through both passes, and its count of zero proves
        // that no request, with or without a password, went out before consent.
        for (const bool agree : {false, true}) {
            DavTransport::Settings plain = settings();
            plain.origin = given.url();
            DavTransport transport(plain);
            QList<QUrl> asked;
            transport.setOriginApproval([&](const QUrl& from, const QUrl& to) {
                asked.append(to);
                // Consent depends on the origin the question names as its source. If the transport
                // reported a wrong one, the agreeing pass would fail too.
                return DavTransport::sameOrigin(from, given.url()) && agree;
            });
            CardDavClient client(transport);
            QList<AddressBookInfo> books;
            const DavOutcome outcome = client.discover(given.url(QStringLiteral("/start")), &books);
            // One question for the whole discovery: any further request to the origin agreed to
            // goes without asking again.
            QCOMPARE(asked.size(), 1);
            QVERIFY(DavTransport::sameOrigin(asked[0], other.url()));
            if (!agree) {
                QCOMPARE(outcome.transportFailure, DavReply::Failure::Origin);
                QVERIFY2(outcome.message.contains(DavTransport::originText(given.url())) &&
                             outcome.message.contains(DavTransport::originText(other.url())),
                         qPrintable(outcome.message));
                QVERIFY(books.isEmpty());
                QCOMPARE(other.requestCount(), 0);
                continue;
            }
            QVERIFY2(outcome.ok(), qPrintable(outcome.message));
            QCOMPARE(books.size(), 1);
            QVERIFY(DavTransport::sameOrigin(books[0].url, other.url()));
        }
    }

    // A redirect within the origin is followed, with the password, as any other request.
    void redirectWithinTheOriginIsFollowed() {
        // Checks the credentials before looking at the path, so the request after the redirect has
        // to carry the password just as the first one does.
        HostileServer server([](const QByteArray& head) -> HostileServer::Answer {
            if (!davAuthorized(head)) return {davChallenge()};
            // The space after the path matters. Without it the prefix would match "/dav/" as well,
            // and the server would redirect to itself without end.
            if (head.startsWith("PROPFIND /dav "))
                return {davAnswer("301 Moved Permanently", {}, "Location: /dav/\r\n")};
            if (head.startsWith("PROPFIND /dav/ "))
                return {davMultistatus("/dav/",
                                       "<resourcetype><collection/><C:addressbook/>"
                                       "</resourcetype><displayname>Book</displayname>")};
            return {davAnswer("404 Not Found", {})};
        });
        DavTransport transport(settings());
        CardDavClient client(transport);
        QList<AddressBookInfo> books;
        const DavOutcome outcome = client.discover(server.url(QStringLiteral("/dav")), &books);
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        QCOMPARE(books.size(), 1);
        // The book is known by the address after the redirect, with the slash, so later requests
        // do not meet the redirect again.
        QCOMPARE(books[0].url, server.url(QStringLiteral("/dav/")));
    }

    // After the first challenge of a run (or of an earlier one) the password goes with each
    // request at once: one 401 per run at most, none once Basic is known.
    void basicGoesAtOnceAfterTheFirstChallenge() {
        for (const bool known : {false, true}) {
            int challenged = 0;
            HostileServer server([&](const QByteArray& head) -> HostileServer::Answer {
                if (!davAuthorized(head))
                    return ++challenged, HostileServer::Answer{davChallenge()};
                return {davMultistatus("/b/", "<displayname>B</displayname>")};
            });
            DavTransport::Settings basic = settings();
            basic.origin = server.url();
            basic.basicKnown = known;
            // With one connection the requests go one after another. With more, several could
            // leave before the first challenge is answered, and the exact counts below would not
            // hold.
            basic.parallel = 1;
            DavTransport transport(basic);
            const DavRequest request{"PROPFIND", server.url(QStringLiteral("/b/")), {}, {}, {}};
            for (const DavReply& reply : transport.sendAll({request, request, request, request}))
                QCOMPARE(reply.status, 207);
            // Four requests, plus the one repeated after its 401 when Basic was not known: five or
            // four.
            QCOMPARE(server.requestCount(), known ? 4 : 5);
            QCOMPARE(challenged, known ? 0 : 1);
            // True in both passes, so it also holds when the knowledge came from the settings and
            // no challenge was met.
            QVERIFY(transport.basicLearnt());
        }
    }

    // An answer that trickles in, a byte at a time, ends at its deadline counted from the
    // sending; a silent server at the idle limit. Both in the program's words.
    void slowAnswersEndInTime_data() {
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("said");
        // Every byte that arrives counts as activity, so the idle limit cannot end this transfer
        // and only the deadline can.
        QTest::newRow("a byte every 300 ms")
            << 300 << 0 << QStringLiteral("秒內沒有傳回完整的回應");
        QTest::newRow("silent") << 0 << 60000 << QStringLiteral("秒沒有傳來任何資料");
    }
    void slowAnswersEndInTime() {
        QFETCH(int, trickleMs);
        QFETCH(int, delayMs);
        QFETCH(QString, said);
        HostileServer server([&](const QByteArray&) {
            HostileServer::Answer slow{multistatusAnswer()};
            slow.trickleMs = trickleMs;
            slow.delayMs = delayMs;
            return slow;
        });
        DavTransport::Settings limited = settings();
        // The limits are chosen so that one of them is clearly first. The silent server meets the
        // idle limit at 1 s, before the deadline at 2 s; for the trickling one the idle limit is
        // raised to 30 s, far behind the deadline.
        limited.answerDeadlineMs = 2000;
        limited.idleTimeoutMs = 1000;
        if (trickleMs > 0) limited.idleTimeoutMs = 30000;
        DavTransport transport(limited);
        QElapsedTimer timer;
        timer.start();
        const DavReply reply = transport.send({"PROPFIND", server.url(), {}, {}, {}});
        // Leaves room for a busy machine, yet is far below the 30 s idle limit and the 60 s delay,
        // so waiting for either would fail.
        QVERIFY(timer.elapsed() < 6000);
        QCOMPARE(reply.failure, DavReply::Failure::Timeout);
        QVERIFY2(
            reply.message.contains(QStringLiteral("沒有及時回應")) && reply.message.contains(said),
            qPrintable(reply.message));
        // Qt's own error text for an aborted request begins with this word; it must not reach the
        // user.
        QVERIFY(!reply.message.contains(QStringLiteral("Operation")));
    }

    // A server that works on one request at a time and takes 16 ms a card: the first
    // multigets pass their deadline, later ones are smaller, and every card comes, once.
    void slowServerIsFetchedInSmallerBatches() {
        QElapsedTimer clock;
        clock.start();
        // The time on `clock` at which the server will have finished all the work it was given so
        // far, including batches the client has given up.
        qint64 busyUntil = 0;
        int largest = 0;
        HostileServer server([&](const QByteArray&, const QByteArray& body) {
            static const QRegularExpression hrefs(QStringLiteral("<d:href>([^<]*)</d:href>"));
            QByteArray responses;
            int count = 0;
            for (auto it = hrefs.globalMatch(QString::fromUtf8(body)); it.hasNext(); ++count) {
                // The last part of the path serves as UID and name, so "/book/c7.vcf" gives
                // "c7.vcf" and each card differs from the others.
                const QByteArray href = it.next().captured(1).toUtf8();
                const QString uid = QString::fromUtf8(href.mid(href.lastIndexOf('/') + 1));
                responses += "<response><href>" + href + "</href><propstat><prop><getetag>\"1\"" +
                             "</getetag><C:address-data>" + card(uid, uid) +
                             "</C:address-data></prop><status>HTTP/1.1 200 OK</status></propstat>"
                             "</response>";
            }
            largest = std::max(largest, count);
            // New work starts when the old is done, or now if the server is idle. A hundred cards
            // take 1600 ms, just past the 1500 ms deadline. If 50 more were asked for at 1500 ms,
            // they would be ready at 1600 + 800 = 2400 ms, a delay of 900 ms.
            busyUntil = std::max(busyUntil, clock.elapsed()) + 16LL * count;
            HostileServer::Answer slow{
                davAnswer("207 Multi-Status",
                          "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" "
                          "xmlns:C=\"urn:ietf:params:xml:ns:carddav\">" +
                              responses + "</multistatus>")};
            slow.delayMs = static_cast<int>(busyUntil - clock.elapsed());
            return slow;
        });
        DavTransport::Settings limited = settings();
        limited.answerDeadlineMs = 1500;
        DavTransport transport(limited);
        CardDavClient client(transport);
        const QUrl book = server.url(QStringLiteral("/book/"));
        QStringList paths;
        for (int i = 0; i < 100; ++i) paths.append(QStringLiteral("/book/c%1.vcf").arg(i));
        QList<RemoteCard> cards;
        // The callback reads the list that fetch is still filling, so each entry shows what a
        // caller would see at that moment.
        QList<qsizetype> told;  // the number of cards at each call, as answers came
        const DavOutcome outcome =
            client.fetch(book, paths, &cards, [&] { told.append(cards.size()); });
        QVERIFY2(outcome.ok(), qPrintable(outcome.message));
        QStringList fetched;
        for (const RemoteCard& remote : cards) fetched.append(remote.path);
        fetched.sort();
        paths.sort();
        // Both lists are sorted as text, so equality means that no path is missing and none came
        // twice, even though the first batch was asked for again.
        QCOMPARE(fetched, paths);
        QCOMPARE(largest, 100);              // the first try, past its deadline
        QVERIFY(server.requestCount() > 2);  // then smaller ones
        QVERIFY(told.size() > 1);
        // Sorted and without equal neighbours means strictly growing: the callback is called only
        // when cards were added.
        QVERIFY(std::is_sorted(told.cbegin(), told.cend()) &&
                std::adjacent_find(told.cbegin(), told.cend()) == told.cend());
        QCOMPARE(told.last(), cards.size());
    }

    // Last: these stop and change the server.
    void stoppedServerIsAClearFailure() {
        // Nothing listens at the address any more, so the connection itself fails; the text looked
        // for says that no connection could be made.
        server_.stop();
        DavTransport transport(settings());
        CardDavClient client(transport);
        RemoteChanges changes;
        const DavOutcome outcome = client.changesSince(book_, QString(), &changes);
        QCOMPARE(outcome.transportFailure, DavReply::Failure::Network);
        QVERIFY(outcome.message.contains(QStringLiteral("無法連線")));
        // The next test asks for the same address and expects a server there.
        QVERIFY(server_.start());
    }

    void changedCertificateIsRefused() {
        const QString before = server_.certificateFingerprint();
        // Has to be taken before the certificate is replaced, or the settings would hold the new
        // fingerprint and the connection would succeed.
        DavTransport::Settings pinned = settings();
        server_.stop();
        QString error;
        QVERIFY2(server_.replaceCertificate(&error), qPrintable(error));
        QVERIFY2(server_.start(&error), qPrintable(error));
        QVERIFY(server_.certificateFingerprint() != before);
        DavTransport transport(pinned);
        const DavReply reply = transport.send({"PROPFIND", book_, {}, {}, {{"Depth", "0"}}});
        QCOMPARE(reply.failure, DavReply::Failure::Untrusted);
        // The word for "changed" sets this message apart from the one for a certificate met for
        // the first time. The reply carries the new fingerprint, not the accepted one.
        QVERIFY(reply.message.contains(QStringLiteral("變更")));
        QCOMPARE(reply.peerFingerprint, server_.certificateFingerprint());
    }
};

// Needs no GUI, only a QCoreApplication. The moc file is included below because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_CardDavClient)
#include "tst_CardDavClient.moc"
