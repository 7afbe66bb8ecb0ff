#pragma once

#include <QHash>
#include <QNetworkAccessManager>
#include <QSet>
#include <functional>
#include <optional>

#include "DavRequest.h"
#include "DigestChallenge.h"

class QNetworkReply;

namespace corvilo::sync {

// The HTTP side of the conversation with a WebDAV server, request by request, waiting for
// each answer: TLS with the system's certificates (or one self-signed certificate the user
// accepted by its fingerprint), plain http only to this machine unless allowed, basic and
// digest authentication, redirects, and a cap on what is read and on how long it takes.
// Credentials and contacts go only to the origin (scheme, host, port) the user gave and to
// origins the user allowed; any other origin, reached by a redirect or named by the server,
// is asked for first and refused without consent.
class DavTransport {
public:
    struct Settings {
        QString user;
        QString password;
        QString acceptedFingerprint;  // SHA-256 of a certificate to trust, hex; may be empty
        bool allowInsecure = false;   // plain http to another machine
        QUrl origin;                  // the address the user gave; empty: the first request's
        QStringList allowedOrigins;   // further origins the user allowed
        bool basicKnown = false;      // the origin asked for Basic before: sent at once
        qint64 maxBodyBytes = 64LL * 1024 * 1024;
        int idleTimeoutMs = 30000;     // no byte for this long ends a request
        int answerDeadlineMs = 45000;  // the whole answer, counted from when it is sent
        int parallel = 6;              // requests in flight at once in sendAll()
    };
    // Asked once per origin before a request goes there; true to allow it.
    using OriginApproval = std::function<bool(const QUrl& given, const QUrl& other)>;
    // stream(): the next request to send, or nothing when there is none left.
    using NextRequest = std::function<std::optional<DavRequest>()>;
    // stream(): the answer to the request produced as the `index`-th, and the milliseconds
    // from its sending to the end of its answer.
    using Answered = std::function<void(qsizetype index, DavReply&& reply, qint64 elapsedMs)>;

    explicit DavTransport(Settings settings);
    ~DavTransport();
    Q_DISABLE_COPY_MOVE(DavTransport)

    void setOriginApproval(OriginApproval approval) { approval_ = std::move(approval); }
    const Settings& settings() const { return settings_; }

    DavReply send(const DavRequest& request);
    // Several requests at once, answers in the order of the requests.
    QList<DavReply> sendAll(const QList<DavRequest>& requests);
    // Requests taken from `next` while fewer than `parallel()` are on their way, until it has
    // none left and every answer came; each answer goes to `answered` as it comes.
    void stream(const NextRequest& next, const Answered& answered,
                const std::function<int()>& parallel);

    // Whether the user's origin asked for Basic authentication in this run (or before).
    bool basicLearnt() const;
    // Whether requests may go to `url`'s origin, asking about one that is not the user's;
    // when not, `why` names both origins.
    bool allows(const QUrl& url, QString* why);

    // Whether a URL may be used under the insecure-http rule; the message says why not.
    static bool permitted(const QUrl& url, bool allowInsecure, QString* why);
    static bool sameOrigin(const QUrl& a, const QUrl& b);
    // "https://host:port" of a URL, for messages.
    static QString originText(const QUrl& url);

private:
    class Exchange;
    class Batch;
    bool followRedirect(const QUrl& from, const QUrl& to, QString* why);
    bool trusted(const QUrl& url) const;

    Settings settings_;
    OriginApproval approval_;
    QList<QUrl> trusted_;                          // origins requests may go to
    QSet<QString> basicHosts_;                     // trusted origins that asked for Basic
    QHash<QString, DigestChallenge> digestHosts_;  // trusted origins' last Digest challenge
    QSet<QString> otherAuth_;                      // trusted origins that asked for another scheme
    QNetworkAccessManager manager_;
};

}  // namespace corvilo::sync
