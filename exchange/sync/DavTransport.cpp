#include "DavTransport.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <memory>

namespace corvilo::sync {

namespace {

constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBufferBytes = qint64{256} * 1024;
// How often a batch looks whether its thread was asked to stop (the window's 取消).
constexpr int kCancelPollMs = 50;

bool stopRequested() {
    return QThread::currentThread()->isInterruptionRequested();
}

QString fingerprintOf(const QSslCertificate& certificate) {
    if (certificate.isNull()) return {};
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// "AB:CD:…" and "abcd…" name the same fingerprint.
QString normalizedFingerprint(QString text) {
    text.remove(u':');
    text.remove(u' ');
    return text.toLower();
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

QString originText(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                               QUrl::RemoveFragment);
}

}  // namespace

// One request on its way: its redirects, the body read so far and how it ended.
class DavTransport::Exchange {
public:
    DavRequest request;
    QUrl current;
    int redirects = 0;
    int authAttempts = 0;
    bool tooLarge = false;
    bool untrusted = false;
    bool cancelled = false;
    QNetworkReply* reply = nullptr;
    DavReply result;
};

DavTransport::DavTransport(Settings settings) : settings_(std::move(settings)) {
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_.setAutoDeleteReplies(false);
}

DavTransport::~DavTransport() = default;

bool DavTransport::permitted(const QUrl& url, bool allowInsecure, QString* why) {
    if (!url.isValid() || url.host().isEmpty()) {
        if (why) *why = QStringLiteral("伺服器位址無效：") + url.toDisplayString();
        return false;
    }
    if (url.scheme() == u"https") return true;
    if (url.scheme() != u"http") {
        if (why) *why = QStringLiteral("伺服器位址必須以 https:// 開頭：") + url.toDisplayString();
        return false;
    }
    const QHostAddress address(url.host());
    const bool loopback = url.host().compare(u"localhost", Qt::CaseInsensitive) == 0 ||
                          (!address.isNull() && address.isLoopback());
    if (loopback || allowInsecure) return true;
    if (why) {
        *why = QStringLiteral("拒絕以未加密的 http:// 連線到其他電腦（") + url.host() +
               QStringLiteral(
                   "）：密碼與聯絡人會以明文傳送。請改用 https://，"
                   "或明確允許不安全的連線。");
    }
    return false;
}

bool DavTransport::followRedirect(const QUrl& from, const QUrl& to, QString* why) {
    if (!permitted(to, settings_.allowInsecure, why)) return false;
    if (from.scheme() == u"https" && to.scheme() != u"https" && !settings_.allowInsecure) {
        const QHostAddress address(to.host());
        if (address.isNull() || !address.isLoopback()) {
            *why = QStringLiteral("伺服器要求改用未加密的連線，已拒絕：") + to.toDisplayString();
            return false;
        }
    }
    if (sameOrigin(from, to)) return true;
    const QString origin = originText(to);
    if (approvedHosts_.contains(origin)) return true;
    if (approval_ && approval_(from, to)) {
        approvedHosts_.insert(origin);
        return true;
    }
    *why = QStringLiteral("伺服器要求轉到另一個主機（") + origin +
           QStringLiteral("），未獲同意，沒有跟隨。");
    return false;
}

DavReply DavTransport::send(const DavRequest& request) {
    return sendAll({request}).first();
}

// Requests sent together, at most `parallel` of them on the wire at once, each followed
// through its redirects; its own event loop runs until the last has ended.
class DavTransport::Batch {
public:
    Batch(DavTransport& transport, const QList<DavRequest>& requests)
        : transport_(transport), settings_(transport.settings_) {
        for (const DavRequest& request : requests) {
            auto exchange = std::make_unique<Exchange>();
            exchange->request = request;
            exchange->current = request.url;
            exchanges_.push_back(std::move(exchange));
        }
    }

    QList<DavReply> run() {
        const QMetaObject::Connection auth =
            QObject::connect(&transport_.manager_, &QNetworkAccessManager::authenticationRequired,
                             [this](QNetworkReply* reply, QAuthenticator* authenticator) {
                                 authenticate(reply, authenticator);
                             });
        // Work stopped from outside (a thread interrupted by the user) ends every request
        // at once; the caller sees each as cancelled and commits nothing for it.
        QTimer stopWatch;
        stopWatch.setInterval(kCancelPollMs);
        QObject::connect(&stopWatch, &QTimer::timeout, [this] {
            if (stopRequested()) abortAll();
        });
        stopWatch.start();
        startNext();
        if (inFlight_ > 0) loop_.exec();
        QObject::disconnect(auth);
        QList<DavReply> replies;
        for (auto& exchange : exchanges_) replies.append(std::move(exchange->result));
        return replies;
    }

private:
    // Starts waiting requests while there is room; a request refused before it is sent
    // ends at once and leaves its room to the next.
    void startNext() {
        while (next_ < exchanges_.size() && inFlight_ < std::max(1, settings_.parallel)) {
            if (start(*exchanges_[next_++])) ++inFlight_;
        }
        if (inFlight_ == 0 && loop_.isRunning()) loop_.quit();
    }

    // Sends the request to its current address; false, with the reason in its result,
    // when that address may not be used.
    bool start(Exchange& exchange) {
        if (stopRequested()) {
            exchange.result.failure = DavReply::Failure::Cancelled;
            exchange.result.message = QStringLiteral("已取消。");
            return false;
        }
        QString why;
        if (!permitted(exchange.current, settings_.allowInsecure, &why)) {
            exchange.result.failure = DavReply::Failure::Insecure;
            exchange.result.message = why;
            return false;
        }
        QNetworkRequest request(exchange.current);
        request.setTransferTimeout(settings_.timeoutMs);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("CorviloExchange"));
        if (!exchange.request.contentType.isEmpty()) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, exchange.request.contentType);
        }
        for (const auto& [name, value] : exchange.request.headers)
            request.setRawHeader(name, value);
        QNetworkReply* reply = transport_.manager_.sendCustomRequest(
            request, exchange.request.method, exchange.request.body);
        // Bounded buffering inside Qt too: what is not read yet stays in the socket.
        reply->setReadBufferSize(kReadBufferBytes);
        exchange.reply = reply;
        exchange.tooLarge = false;
        exchange.untrusted = false;
        watch(exchange, reply);
        return true;
    }

    void watch(Exchange& exchange, QNetworkReply* reply) {
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [this, &exchange, reply](const QList<QSslError>& errors) {
                             checkCertificate(exchange, reply, errors);
                         });
        auto read = [this, &exchange, reply] { readBody(exchange, reply); };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, read);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, read);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, &exchange, read] {
            read();
            finished(exchange);
        });
    }

    // Only the certificate the user accepted by its fingerprint passes despite errors.
    void checkCertificate(Exchange& exchange, QNetworkReply* reply,
                          const QList<QSslError>& errors) const {
        const QString presented = fingerprintOf(reply->sslConfiguration().peerCertificate());
        if (!presented.isEmpty() &&
            presented == normalizedFingerprint(settings_.acceptedFingerprint)) {
            reply->ignoreSslErrors(errors);
        } else {
            exchange.untrusted = true;
            exchange.result.peerFingerprint = presented;
        }
    }

    // Takes what has arrived, or stops the reading once the answer exceeds the cap.
    void readBody(Exchange& exchange, QNetworkReply* reply) const {
        // An aborted reply (a timeout, the cap) is closed and has nothing more to give.
        if (exchange.tooLarge || !reply->isOpen()) return;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > settings_.maxBodyBytes ||
            exchange.result.body.size() + reply->bytesAvailable() > settings_.maxBodyBytes) {
            exchange.tooLarge = true;
            reply->abort();
            return;
        }
        exchange.result.body += reply->readAll();
    }

    void finished(Exchange& exchange) {
        QNetworkReply* reply = exchange.reply;
        reply->deleteLater();
        DavReply& result = exchange.result;
        result.url = exchange.current;
        result.peerFingerprint = fingerprintOf(reply->sslConfiguration().peerCertificate());
        if (refused(exchange, *reply)) return end(exchange);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (isRedirect(status) && !location.isEmpty()) return redirect(exchange, location);
        result.status = status;
        result.etag = reply->rawHeader("ETag");
        end(exchange);
    }

    // The requests on the wire end as cancelled; those waiting are refused as they come up.
    void abortAll() {
        for (auto& exchange : exchanges_) {
            if (exchange->reply == nullptr) continue;
            exchange->cancelled = true;
            exchange->reply->abort();
        }
    }

    // True, with the failure in the result, when the answer cannot be used.
    bool refused(Exchange& exchange, QNetworkReply& reply) const {
        DavReply& result = exchange.result;
        if (exchange.cancelled) {
            return fail(result, DavReply::Failure::Cancelled, QStringLiteral("已取消。"));
        }
        if (exchange.tooLarge) {
            return fail(result, DavReply::Failure::TooLarge,
                        QStringLiteral("伺服器的回應太大（超過 %1 MB），已停止讀取。")
                            .arg(settings_.maxBodyBytes / (qint64{1024} * 1024)));
        }
        if (exchange.untrusted) {
            const QString text =
                settings_.acceptedFingerprint.isEmpty()
                    ? QStringLiteral(
                          "伺服器的憑證不受信任。若您確定這是您的伺服器，"
                          "請核對並接受它的 SHA-256 指紋：")
                    : QStringLiteral(
                          "伺服器的憑證已經變更，與先前接受的不同；為安全起見已中斷"
                          "連線。新憑證的 SHA-256 指紋：");
            return fail(result, DavReply::Failure::Untrusted, text + result.peerFingerprint);
        }
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0) {
            return fail(result, DavReply::Failure::Network,
                        QStringLiteral("無法連線到伺服器 ") + originText(exchange.current) +
                            QStringLiteral("：") + reply.errorString());
        }
        if (status == 401) {
            return fail(result, DavReply::Failure::Unauthorized,
                        QStringLiteral("伺服器拒絕了使用者名稱或密碼。"));
        }
        return false;
    }

    static bool fail(DavReply& result, DavReply::Failure failure, const QString& message) {
        result.failure = failure;
        result.message = message;
        return true;
    }

    void redirect(Exchange& exchange, const QByteArray& location) {
        const QUrl target = exchange.current.resolved(QUrl::fromEncoded(location));
        QString why;
        if (++exchange.redirects > kMaxRedirects) {
            why = QStringLiteral("伺服器轉址太多次，已停止。");
        } else if (transport_.followRedirect(exchange.current, target, &why)) {
            exchange.current = target;
            exchange.result = DavReply();
            exchange.reply = nullptr;
            if (start(exchange)) return;
            return end(exchange);
        }
        fail(exchange.result, DavReply::Failure::Redirect, why);
        end(exchange);
    }

    void end(Exchange& exchange) {
        exchange.reply = nullptr;
        --inFlight_;
        startNext();
    }

    void authenticate(QNetworkReply* reply, QAuthenticator* authenticator) {
        for (auto& exchange : exchanges_) {
            if (exchange->reply != reply) continue;
            // A second question on the same request means the first answer was refused.
            if (exchange->authAttempts++ == 0) {
                authenticator->setUser(settings_.user);
                authenticator->setPassword(settings_.password);
            }
        }
    }

    DavTransport& transport_;
    const Settings& settings_;
    std::vector<std::unique_ptr<Exchange>> exchanges_;
    QEventLoop loop_;
    size_t next_ = 0;
    int inFlight_ = 0;
};

QList<DavReply> DavTransport::sendAll(const QList<DavRequest>& requests) {
    return Batch(*this, requests).run();
}

}  // namespace corvilo::sync
