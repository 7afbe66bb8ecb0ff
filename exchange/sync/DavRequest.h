#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace corvilo::sync {

// One HTTP request of the WebDAV conversation.
struct DavRequest {
    QByteArray method;
    QUrl url;
    QByteArray body;
    QByteArray contentType;  // empty: no body type
    QList<QPair<QByteArray, QByteArray>> headers;
};

// What came back: the status and body of the last answer after redirects, or a failure
// that produced no usable answer, with a message for the user.
struct DavReply {
    enum class Failure {
        None,
        Network,       // no connection, cut, timed out
        Untrusted,     // certificate not trusted and not the accepted fingerprint
        Insecure,      // plain http to a host that is not this machine
        Unauthorized,  // the server refused the user name or password
        TooLarge,      // the answer passed the size cap
        Redirect,      // a redirect that was not followed
        Origin,        // another origin than the user's, not allowed
        Timeout,       // the answer did not come in time
        Cancelled,     // the user stopped the work (its thread was asked to stop)
    };

    Failure failure = Failure::None;
    QString message;  // for the user, when failure != None
    int status = 0;   // HTTP status
    QByteArray body;
    QByteArray etag;          // ETag header, as sent
    QUrl url;                 // where the answer came from, after redirects
    QString peerFingerprint;  // SHA-256 of the server's certificate, hex, when TLS

    bool answered() const { return failure == Failure::None; }
    bool succeeded() const { return answered() && status >= 200 && status < 300; }
};

}  // namespace corvilo::sync
