/*
 * Builds raw HTTP/1.1 responses as byte strings. davAnswer frames a body, davMultistatus wraps
 * properties in XML and hands them to it, and davDiscoveryStep picks among these from the request
 * line once the login matches. No state is kept between requests, so each answer follows from the
 * arguments alone.
 */
#include "DavAnswers.h"

namespace corvilo::test {

// `headers` goes in verbatim before Content-Type, so a non-empty value must end its lines with
// CRLF.
QByteArray davAnswer(const QByteArray& status, const QByteArray& body, const QByteArray& headers) {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Type: application/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QByteArray davMultistatus(const QByteArray& href, const QByteArray& props) {
    return davAnswer("207 Multi-Status",
                     "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" "
                     "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><response><href>" +
                         href + "</href><propstat><prop>" + props +
                         "</prop><status>HTTP/1.1 200 OK</status></propstat></response>"
                         "</multistatus>");
}

QByteArray davChallenge() {
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"dav\"\r\n"
           "Content-Length: 0\r\n\r\n";
}

// Both sides are lowercased, the base64 text included, so the casing of the header name and scheme
// does not matter.
bool davAuthorized(const QByteArray& head) {
    return head.toLower().contains("\r\nauthorization: basic " +
                                   QByteArray("alice:wonder").toBase64().toLower());
}

HostileServer::Answer davDiscoveryStep(const QByteArray& head, const QString& elsewhere,
                                       const QUrl& other) {
    if (!davAuthorized(head)) return {davChallenge()};
    const auto at = [&](const char* step, const QByteArray& path) {
        return elsewhere == QLatin1String(step)
                   ? other.resolved(QUrl(QString::fromLatin1(path))).toEncoded()
                   : path;
    };
    if (head.startsWith("PROPFIND /start")) {
        return {davMultistatus("/start", "<current-user-principal><href>" + at("principal", "/p/") +
                                             "</href></current-user-principal>")};
    }
    if (head.startsWith("PROPFIND /p/")) {
        return {davMultistatus("/p/", "<C:addressbook-home-set><href>" + at("home", "/home/") +
                                          "</href></C:addressbook-home-set>")};
    }
    // The space after the path ends the match there, so a request for /home/book/ falls through to
    // the 404.
    if (head.startsWith("PROPFIND /home/ ")) {
        return {davMultistatus(at("book", "/home/book/"),
                               "<resourcetype><collection/><C:addressbook/></resourcetype>")};
    }
    return {davAnswer("404 Not Found", {})};
}

}  // namespace corvilo::test
