#pragma once

#include <QNetworkAccessManager>
#include <QSet>
#include <functional>

#include "DavRequest.h"

class QNetworkReply;

namespace corvilo::sync {

// The HTTP side of the conversation with a WebDAV server, request by request, waiting for
// each answer: TLS with the system's certificates (or one self-signed certificate the user
// accepted by its fingerprint), plain http only to this machine unless allowed, basic and
// digest authentication, redirects (to another host only with the user's consent), and a
// cap on what is read.
class DavTransport {
public:
    struct Settings {
        QString user;
        QString password;
        QString acceptedFingerprint;  // SHA-256 of a certificate to trust, hex; may be empty
        bool allowInsecure = false;   // plain http to another machine
        qint64 maxBodyBytes = 64LL * 1024 * 1024;
        int timeoutMs = 30000;
        int parallel = 6;  // requests in flight at once in sendAll()
    };
    // Asked once per host before a redirect leads there; true to follow.
    using RedirectApproval = std::function<bool(const QUrl& from, const QUrl& to)>;

    explicit DavTransport(Settings settings);
    ~DavTransport();
    Q_DISABLE_COPY_MOVE(DavTransport)

    void setRedirectApproval(RedirectApproval approval) { approval_ = std::move(approval); }
    const Settings& settings() const { return settings_; }

    DavReply send(const DavRequest& request);
    // Several requests at once, answers in the order of the requests.
    QList<DavReply> sendAll(const QList<DavRequest>& requests);

    // Whether a URL may be used under the insecure-http rule; the message says why not.
    static bool permitted(const QUrl& url, bool allowInsecure, QString* why);

private:
    class Exchange;
    class Batch;
    bool followRedirect(const QUrl& from, const QUrl& to, QString* why);

    Settings settings_;
    RedirectApproval approval_;
    QSet<QString> approvedHosts_;
    QNetworkAccessManager manager_;
};

}  // namespace corvilo::sync
