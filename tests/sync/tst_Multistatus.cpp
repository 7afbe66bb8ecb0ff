/*
 * Feeds fixed XML bodies, hrefs and URLs to the parser, the card path check and the transport's
 * URL rule, without any server or network. The parser tests cover both what is read from a good
 * answer and that a bad one gives no result plus an error text. The path and URL tests are tables
 * in which each row states the expected verdict, so a new rule is added as a row in the matching
 * _data function.
 */
#include <QTest>

#include "CardDavClient.h"
#include "DavTransport.h"
#include "Multistatus.h"

using namespace corvilo::sync;

// The parsing and address rules that stand between a server's answer and the data file.
class tst_Multistatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsSyncReport() {
        // Three responses, one per case: a live card with one found and one missing property, a
        // card that is gone as a whole, and a card whose propstat failed although it carries
        // values.
        const QByteArray body = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">
  <response><href>/alice/book/a.vcf</href>
    <propstat><prop><getetag>"e1"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat>
    <propstat><prop><displayname/></prop><status>HTTP/1.1 404 Not Found</status></propstat>
  </response>
  <response><href>/alice/book/b.vcf</href><status>HTTP/1.1 404 Not Found</status></response>
  <response><href>/alice/book/c.vcf</href>
    <propstat><prop><getetag>"x"</getetag><C:address-data>BEGIN:VCARD&#13;
END:VCARD</C:address-data></prop><status>HTTP/1.1 404 Not Found</status></propstat>
  </response>
  <sync-token>http://radicale.org/ns/sync/42</sync-token>
</multistatus>)";
        QString error;
        const auto parsed = parseMultistatus(body, &error);
        QVERIFY2(parsed, qPrintable(error));
        QCOMPARE(parsed->syncToken, QStringLiteral("http://radicale.org/ns/sync/42"));
        // The removed card and the one without usable properties still count as resources,
        // otherwise a deletion on the server would go unnoticed.
        QCOMPARE(parsed->resources.size(), 3);
        // The quotes belong to the etag and are kept, so the value is e1 with its quotation marks.
        QCOMPARE(parsed->resources[0].etag, QByteArray("\"e1\""));
        QCOMPARE(parsed->resources[1].status, 404);
        // Properties of a failed propstat are not taken.
        QVERIFY(!parsed->resources[2].hasAddressData);
        QVERIFY(parsed->resources[2].etag.isEmpty());
    }

    void readsDiscoveryProperties() {
        // The prefixes differ from those in the sync report, so names have to be matched by
        // namespace and not by prefix. The hrefs expected below are the ones nested in the
        // properties, not the response's own "/".
        const QByteArray body =
            R"(<d:multistatus xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav">
 <d:response><d:href>/</d:href><d:propstat><d:prop>
   <d:current-user-principal><d:href>/alice/</d:href></d:current-user-principal>
   <card:addressbook-home-set><d:href>/homes/alice/</d:href></card:addressbook-home-set>
   <d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>
 </d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)";
        // Passing no error string is allowed.
        const auto parsed = parseMultistatus(body, nullptr);
        QVERIFY(parsed);
        // value(0) gives an empty resource if nothing was parsed, so the comparisons fail instead
        // of reading past the list. The const reference keeps that temporary alive to the end of
        // the function.
        const DavResource& resource = parsed->resources.value(0);
        QCOMPARE(resource.principalHref, QStringLiteral("/alice/"));
        QCOMPARE(resource.addressBookHomeHref, QStringLiteral("/homes/alice/"));
        QVERIFY(resource.isCollection);
        QVERIFY(resource.isAddressBook);
    }

    void refusesBadBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html page")
            << QByteArray("<!DOCTYPE html><html><body><h1>Welcome to nginx</h1></body></html>");
        QTest::newRow("html without doctype") << QByteArray("<html><body>login</body></html>");
        // Expanded, a is 10 characters, b is 10 times a and c is 8 times b, so the single
        // reference in the href would grow to 800 characters.
        QTest::newRow("entity bomb") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
            "\"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
            "<multistatus xmlns=\"DAV:\"><response><href>&c;</href></response></multistatus>");
        // If this were expanded, the contents of a local file would end up as the sync token.
        QTest::newRow("external entity") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<multistatus xmlns=\"DAV:\"><sync-token>&x;</sync-token></multistatus>");
        QTest::newRow("undeclared entity")
            << QByteArray("<multistatus xmlns=\"DAV:\"><sync-token>&x;</sync-token></multistatus>");
        QTest::newRow("truncated")
            << QByteArray("<multistatus xmlns=\"DAV:\"><response><href>/a.vcf</href>");
        // The element name is right, but the namespace is not DAV:, and that alone must be enough
        // to refuse it.
        QTest::newRow("multistatus in another namespace")
            << QByteArray("<multistatus xmlns=\"urn:other\"></multistatus>");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the data starts with a zero byte; without it the array would
        // be empty and repeat the row above.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<\x01", 5);
    }
    void refusesBadBodies() {
        QFETCH(QByteArray, body);
        QString error;
        QVERIFY(!parseMultistatus(body, &error));
        QVERIFY(!error.isEmpty());
    }

    void findsPreconditionInErrorBody() {
        QVERIFY(namesDavPrecondition(
            "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"><D:valid-sync-token/></D:error>",
            u"valid-sync-token"));
        QVERIFY(!namesDavPrecondition("<D:error xmlns:D=\"DAV:\"><D:other/></D:error>",
                                      u"valid-sync-token"));
        // The name appearing somewhere in the text is not enough; it has to be an element of a DAV
        // error body.
        QVERIFY(!namesDavPrecondition("<html>valid-sync-token</html>", u"valid-sync-token"));
    }

    void cardPathStaysInsideTheBook_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("path");  // empty: refused
        QTest::newRow("relative name") << "a.vcf"
                                       << "/alice/book/a.vcf";
        // The book's URL ends in a slash, so a bare name resolves inside the folder, and an
        // absolute path gives the same kind of result.
        QTest::newRow("absolute path") << "/alice/book/b.vcf"
                                       << "/alice/book/b.vcf";
        QTest::newRow("full url") << "https://dav.example:8443/alice/book/c.vcf"
                                  << "/alice/book/c.vcf";
        // The result is the decoded path: %E9%99%B3 becomes 陳 and %20 a space.
        QTest::newRow("percent-encoded") << "/alice/book/%E9%99%B3%20x.vcf"
                                         << "/alice/book/陳 x.vcf";
        QTest::newRow("another book") << "/alice/other/a.vcf"
                                      << "";
        // With the dots resolved this is /alice/other/a.vcf, outside the book, although the href
        // starts with the book's path.
        QTest::newRow("parent by dots") << "/alice/book/../other/a.vcf"
                                        << "";
        // Decoded, the name becomes x/../../a.vcf, which leads out of the book, so a check made
        // before decoding would miss it.
        QTest::newRow("encoded slash") << "/alice/book/x%2F..%2F..%2Fa.vcf"
                                       << "";
        // A card has to lie directly in the book; being somewhere below it does not count.
        QTest::newRow("nested folder") << "/alice/book/sub/a.vcf"
                                       << "";
        QTest::newRow("the book itself") << "/alice/book/"
                                         << "";
        // This row and the next two have a path inside the book and differ from it in host, port
        // or scheme, one at a time.
        QTest::newRow("another host") << "https://evil.example/alice/book/a.vcf"
                                      << "";
        QTest::newRow("another port") << "https://dav.example:9/alice/book/a.vcf"
                                      << "";
        QTest::newRow("plain http") << "http://dav.example:8443/alice/book/a.vcf"
                                    << "";
    }
    void cardPathStaysInsideTheBook() {
        QFETCH(QString, href);
        QFETCH(QString, path);
        const QUrl book(QStringLiteral("https://dav.example:8443/alice/book/"));
        const auto found = CardDavClient::cardPath(book, href);
        // A refusal has no value and becomes an empty string here, which equals the empty path in
        // the table.
        QCOMPARE(found.value_or(QString()), path);
    }

    void plainHttpOnlyToThisMachine_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowInsecure");
        QTest::addColumn<bool>("permitted");
        QTest::newRow("https anywhere") << "https://dav.example/" << false << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:5232/" << false << true;
        QTest::newRow("http loopback v6") << "http://[::1]:5232/" << false << true;
        QTest::newRow("http localhost") << "http://localhost/" << false << true;
        // A private network address is still another machine, so it gets no exception.
        QTest::newRow("http lan") << "http://192.168.1.2/" << false << false;
        QTest::newRow("http host") << "http://dav.example/" << false << false;
        QTest::newRow("http host allowed") << "http://dav.example/" << true << true;
        // The setting opens plain http to other hosts and no further scheme.
        QTest::newRow("ftp") << "ftp://dav.example/" << true << false;
        QTest::newRow("no host") << "https:///x" << false << false;
    }
    void plainHttpOnlyToThisMachine() {
        QFETCH(QString, url);
        QFETCH(bool, allowInsecure);
        QFETCH(bool, permitted);
        QString why;
        QCOMPARE(DavTransport::permitted(QUrl(url), allowInsecure, &why), permitted);
        // The reason is filled in exactly when the URL is refused.
        QCOMPARE(why.isEmpty(), permitted);
    }
};

QTEST_GUILESS_MAIN(tst_Multistatus)
#include "tst_Multistatus.moc"
