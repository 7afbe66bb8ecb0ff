#include "DavTransport.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <deque>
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

// Lowercase hex without separators, the form normalizedFingerprint() brings the user's text to.
// With no certificate, as over plain http, the result is empty.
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

int defaultPort(const QUrl& url) {
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

// The request target as Qt writes it on the request line (the path and query, encoded),
// which a Digest answer names.
QByteArray requestTarget(const QUrl& url) {
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                      QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (target.isEmpty()) target = "/";
    return target;
}

// Whether a 401's challenges offer Basic and nothing else, so that the password can go with
// each request at once (with another scheme on offer Qt picks the strongest).
bool onlyBasicOffered(const QByteArray& challenges) {
    static const QRegularExpression scheme(QStringLiteral("(?:^|,)\\s*([A-Za-z0-9-]+)(?:\\s|$)"));
    bool basic = false;
    auto it = scheme.globalMatch(QString::fromLatin1(challenges));
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        if (name.compare(u"Basic", Qt::CaseInsensitive) != 0) return false;
        basic = true;
    }
    return basic;
}

// The user's words for a network error Qt reports in English.
QString networkMessage(QNetworkReply::NetworkError error, const QString& origin,
                       const QString& qtText) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral(
                       "無法連線到伺服器 %1：連線被拒絕（伺服器沒有在執行，或位址、"
                       "連接埠不對）。")
                .arg(origin);
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("無法連線到伺服器 %1：找不到這個主機名稱。").arg(origin);
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("伺服器 %1 在回應完成前中斷了連線，請稍後再試。").arg(origin);
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("無法與伺服器 %1 建立加密連線。").arg(origin);
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("無法連線到伺服器 %1：網路目前無法使用。").arg(origin);
        default:
            return QStringLiteral("無法連線到伺服器 %1（%2）。").arg(origin, qtText);
    }
}

}  // namespace

bool DavTransport::sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

QString DavTransport::originText(const QUrl& url) {
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' +
           QString::number(defaultPort(url));
}

// One request on its way: its redirects, its authentication, the body read so far, its
// deadline and how it ended.
class DavTransport::Exchange {
public:
    qsizetype index = 0;
    DavRequest request;
    QUrl current;
    int redirects = 0;
    bool basicSent = false;     // the password went with the request
    bool digestSent = false;    // an answer to the origin's last Digest challenge went
    bool staleRetried = false;  // sent again after the server called that answer stale
    bool qtAnswers401 = false;  // Qt may answer the server's challenge with the password
    bool qtAnswered = false;
    bool authRetried = false;  // sent again after the server's challenge
    bool tooLarge = false;
    bool untrusted = false;
    bool timedOut = false;
    bool cancelled = false;
    QNetworkReply* reply = nullptr;
    QElapsedTimer sent;
    QTimer deadline;
    DavReply result;
};

DavTransport::DavTransport(Settings settings) : settings_(std::move(settings)) {
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager_.setAutoDeleteReplies(false);
    if (!settings_.origin.isEmpty()) trusted_.append(settings_.origin);
    for (const QString& origin : settings_.allowedOrigins) trusted_.append(QUrl(origin));
    if (settings_.basicKnown && !settings_.origin.isEmpty())
        basicHosts_.insert(originText(settings_.origin));
}

DavTransport::~DavTransport() = default;

bool DavTransport::basicLearnt() const {
    return !settings_.origin.isEmpty() && basicHosts_.contains(originText(settings_.origin));
}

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

bool DavTransport::trusted(const QUrl& url) const {
    return std::any_of(trusted_.cbegin(), trusted_.cend(),
                       [&url](const QUrl& origin) { return sameOrigin(origin, url); });
}

bool DavTransport::allows(const QUrl& url, QString* why) {
    if (trusted_.isEmpty()) trusted_.append(url);  // the first address is the user's
    if (trusted(url)) return true;
    const QUrl given = trusted_.first();
    if (approval_ && approval_(given, url)) {
        trusted_.append(url);
        return true;
    }
    *why = QStringLiteral(
               "伺服器把您導向另一個來源 %2，不是您提供的 %1。為保護您的密碼與聯絡人，"
               "沒有連線到 %2。")
               .arg(originText(given), originText(url));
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
    return true;
}

DavReply DavTransport::send(const DavRequest& request) {
    return sendAll({request}).first();
}

// Requests sent as they are produced, at most `parallel()` of them on the wire at once, each
// followed through its redirects and its authentication; its own event loop runs until the
// last has ended.
class DavTransport::Batch {
public:
    Batch(DavTransport& transport, const NextRequest& next, const Answered& answered,
          const std::function<int()>& parallel)
        : transport_(transport),
          settings_(transport.settings_),
          next_(next),
          answered_(answered),
          parallel_(parallel) {}

    void run() {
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
        pump();
        if (inFlight_ > 0) loop_.exec();
        QObject::disconnect(auth);
    }

private:
    // Starts requests while there is room, then hands on the answers that ended, and again
    // while either brought more: the next request leaves before an answer is read, so that
    // the server works meanwhile, and an answer may bring a request back (a retry). A
    // request refused before it is sent ends at once and leaves its room to the next.
    void pump() {
        for (;;) {
            while (inFlight_ < std::max(1, parallel_())) {
                std::optional<DavRequest> request = next_();
                if (!request) break;
                Exchange& started = add(std::move(*request));
                if (start(started)) {
                    ++inFlight_;
                } else {
                    ended_.push_back(&started);
                }
            }
            if (ended_.empty()) break;
            Exchange* done = ended_.front();
            ended_.pop_front();
            answered_(done->index, std::move(done->result), done->sent.elapsed());
        }
        if (inFlight_ == 0 && loop_.isRunning()) loop_.quit();
    }

    Exchange& add(DavRequest request) {
        auto exchange = std::make_unique<Exchange>();
        exchange->index = produced_++;
        exchange->request = std::move(request);
        exchange->current = exchange->request.url;
        exchange->sent.start();
        exchanges_.push_back(std::move(exchange));
        return *exchanges_.back();
    }

    // Sends the request to its current address; false, with the reason in its result,
    // when that address may not be used.
    bool start(Exchange& exchange) {
        if (stopRequested()) {
            return fail(exchange.result, DavReply::Failure::Cancelled, QStringLiteral("已取消。")),
                   false;
        }
        QString why;
        if (!permitted(exchange.current, settings_.allowInsecure, &why)) {
            return fail(exchange.result, DavReply::Failure::Insecure, why), false;
        }
        if (!transport_.allows(exchange.current, &why)) {
            return fail(exchange.result, DavReply::Failure::Origin, why), false;
        }
        QNetworkRequest request(exchange.current);
        request.setTransferTimeout(settings_.idleTimeoutMs);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("CorviloExchange"));
        if (!exchange.request.contentType.isEmpty()) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, exchange.request.contentType);
        }
        for (const auto& [name, value] : exchange.request.headers)
            request.setRawHeader(name, value);
        authorize(exchange, request);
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

    // The password goes at once to an origin of the user's that asked for Basic before, and
    // an answer to its last challenge to one that asked for Digest; to another that asked,
    // Qt answers its challenge; elsewhere it is never given.
    void authorize(Exchange& exchange, QNetworkRequest& request) const {
        exchange.basicSent = false;
        exchange.digestSent = false;
        exchange.qtAnswers401 = false;
        exchange.qtAnswered = false;
        if (settings_.user.isEmpty() || !transport_.trusted(exchange.current)) return;
        const QString origin = originText(exchange.current);
        if (transport_.basicHosts_.contains(origin)) {
            const QByteArray pair = (settings_.user + u':' + settings_.password).toUtf8();
            request.setRawHeader("Authorization", "Basic " + pair.toBase64());
            exchange.basicSent = true;
        } else if (auto digest = transport_.digestHosts_.find(origin);
                   digest != transport_.digestHosts_.end()) {
            request.setRawHeader("Authorization", digest->answer(settings_.user, settings_.password,
                                                                 exchange.request.method,
                                                                 requestTarget(exchange.current)));
            exchange.digestSent = true;
        } else if (transport_.otherAuth_.contains(origin)) {
            exchange.qtAnswers401 = true;
        }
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
        // The whole answer has its deadline, however slowly the bytes trickle in.
        exchange.deadline.setSingleShot(true);
        exchange.deadline.disconnect();
        QObject::connect(&exchange.deadline, &QTimer::timeout, reply, [&exchange, reply] {
            exchange.timedOut = true;
            reply->abort();
        });
        exchange.deadline.start(settings_.answerDeadlineMs);
    }

    // Only the certificate the user accepted by its fingerprint passes despite errors.
    void checkCertificate(Exchange& exchange, QNetworkReply* reply,
                          const QList<QSslError>& errors) const {
        // Runs only when Qt reports certificate errors, so a certificate the system trusts is
        // never compared with the accepted fingerprint. The test for an empty value keeps a
        // missing certificate from matching an empty setting.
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
        // Without a Content-Length this is 0 and only the second test applies. With the default
        // cap of 67108864 bytes, 67000000 already read and 200000 waiting make 67200000, so
        // reading stops; a body of exactly the cap passes.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > settings_.maxBodyBytes ||
            exchange.result.body.size() + reply->bytesAvailable() > settings_.maxBodyBytes) {
            // Must be set before abort(), which emits finished() from inside the call: the nested
            // readBody() then returns at once, and refused() reports TooLarge.
            exchange.tooLarge = true;
            reply->abort();
            return;
        }
        exchange.result.body += reply->readAll();
    }

    void finished(Exchange& exchange) {
        QNetworkReply* reply = exchange.reply;
        exchange.deadline.stop();
        reply->deleteLater();
        DavReply& result = exchange.result;
        result.url = exchange.current;
        result.peerFingerprint = fingerprintOf(reply->sslConfiguration().peerCertificate());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 401 && !exchange.tooLarge && !exchange.timedOut &&
            challenged(exchange, *reply))
            return;
        if (refused(exchange, *reply)) return end(exchange);
        const QByteArray location = reply->rawHeader("Location");
        if (isRedirect(status) && !location.isEmpty()) return redirect(exchange, location);
        result.status = status;
        result.etag = reply->rawHeader("ETag");
        end(exchange);
    }

    // The requests on the wire end as cancelled; those waiting are refused as they come up.
    void abortAll() {
        // By index: an abort ends its request at once, and the next ones it brings are added.
        for (size_t i = 0, count = exchanges_.size(); i < count; ++i) {
            Exchange& exchange = *exchanges_[i];
            if (exchange.reply == nullptr) continue;
            exchange.cancelled = true;
            exchange.reply->abort();
        }
    }

    // A first challenge from an origin of the user's: the request goes again with the
    // password, as Basic when only that is asked for, as an answer of our own to a Digest
    // challenge that we can answer (kept for the origin's later requests), else through Qt;
    // true when it went. A Digest answer the server calls stale goes once more, with the
    // new nonce.
    bool challenged(Exchange& exchange, QNetworkReply& reply) {
        if (exchange.qtAnswered || settings_.user.isEmpty() ||
            !transport_.trusted(exchange.current)) {
            return false;
        }
        const QByteArray offered = reply.rawHeader("WWW-Authenticate");
        std::optional<DigestChallenge> digest = DigestChallenge::pick(offered);
        const bool stale =
            exchange.digestSent && digest && digest->stale() && !exchange.staleRetried;
        if (exchange.authRetried && !stale) return false;
        const bool basic = onlyBasicOffered(offered);
        if (exchange.basicSent && basic) return false;  // the password itself was refused
        const QString origin = originText(exchange.current);
        transport_.basicHosts_.remove(origin);
        transport_.digestHosts_.remove(origin);
        transport_.otherAuth_.remove(origin);
        if (basic) {
            transport_.basicHosts_.insert(origin);
        } else if (digest) {
            transport_.digestHosts_.insert(origin, *digest);
        } else {
            transport_.otherAuth_.insert(origin);
        }
        (stale ? exchange.staleRetried : exchange.authRetried) = true;
        exchange.result = DavReply();
        if (start(exchange)) return true;
        end(exchange);
        return true;
    }

    // True, with the failure in the result, when the answer cannot be used.
    bool refused(Exchange& exchange, QNetworkReply& reply) const {
        return stopped(exchange) || unanswered(exchange, reply);
    }

    // True, with the failure in the result, when the reading was stopped here.
    bool stopped(Exchange& exchange) const {
        DavReply& result = exchange.result;
        if (exchange.cancelled) {
            return fail(result, DavReply::Failure::Cancelled, QStringLiteral("已取消。"));
        }
        if (exchange.tooLarge) {
            return fail(result, DavReply::Failure::TooLarge,
                        QStringLiteral("伺服器的回應太大（超過 %1 MB），已停止讀取。")
                            .arg(settings_.maxBodyBytes / (qint64{1024} * 1024)));
        }
        if (exchange.timedOut) {
            return fail(result, DavReply::Failure::Timeout,
                        QStringLiteral("伺服器 %1 沒有及時回應：%2 秒內沒有傳回完整的回應，"
                                       "已停止等待。請稍後再試。")
                            .arg(originText(exchange.current))
                            .arg(settings_.answerDeadlineMs / 1000));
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
        return false;
    }

    // True, with the failure in the result, when no answer came or it refused the password.
    static bool unanswered(Exchange& exchange, QNetworkReply& reply) {
        DavReply& result = exchange.result;
        const QString origin = originText(exchange.current);
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0 && reply.error() == QNetworkReply::OperationCanceledError) {
            // Qt's own limit: no byte came for that long.
            return fail(result, DavReply::Failure::Timeout,
                        QStringLiteral("伺服器 %1 沒有及時回應：%2 秒沒有傳來任何資料，"
                                       "已停止等待。請稍後再試。")
                            .arg(origin)
                            .arg(reply.request().transferTimeout() / 1000));
        }
        if (status == 0) {
            return fail(result, DavReply::Failure::Network,
                        networkMessage(reply.error(), origin, reply.errorString()));
        }
        if (status == 401) {
            return fail(result, DavReply::Failure::Unauthorized,
                        QStringLiteral("伺服器拒絕了使用者名稱或密碼。"));
        }
        return false;
    }

    // Returns true so that refused() can record a failure and answer in one statement.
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
            exchange.authRetried = false;
            if (start(exchange)) return;
            return end(exchange);
        }
        fail(exchange.result, DavReply::Failure::Redirect, why);
        end(exchange);
    }

    void end(Exchange& exchange) {
        exchange.reply = nullptr;
        --inFlight_;
        ended_.push_back(&exchange);
        pump();
    }

    void authenticate(QNetworkReply* reply, QAuthenticator* authenticator) {
        for (auto& exchange : exchanges_) {
            if (exchange->reply != reply) continue;
            // Once per request, to an origin of the user's only; a second question on the
            // same request means the answer was refused.
            if (exchange->qtAnswers401 && !exchange->qtAnswered &&
                transport_.trusted(reply->url())) {
                exchange->qtAnswered = true;
                authenticator->setUser(settings_.user);
                authenticator->setPassword(settings_.password);
            }
        }
    }

    DavTransport& transport_;
    const Settings& settings_;
    const NextRequest& next_;
    const Answered& answered_;
    const std::function<int()>& parallel_;
    std::vector<std::unique_ptr<Exchange>> exchanges_;
    QEventLoop loop_;
    std::deque<Exchange*> ended_;  // answers not handed on yet
    qsizetype produced_ = 0;
    int inFlight_ = 0;
};

void DavTransport::stream(const NextRequest& next, const Answered& answered,
                          const std::function<int()>& parallel) {
    Batch(*this, next, answered, parallel).run();
}

QList<DavReply> DavTransport::sendAll(const QList<DavRequest>& requests) {
    QList<DavReply> replies(requests.size());
    qsizetype taken = 0;
    const NextRequest next = [&]() -> std::optional<DavRequest> {
        if (taken == requests.size()) return std::nullopt;
        return requests[taken++];
    };
    const Answered answered = [&](qsizetype index, DavReply&& reply, qint64) {
        replies[index] = std::move(reply);
    };
    const std::function<int()> parallel = [this] { return settings_.parallel; };
    stream(next, answered, parallel);
    return replies;
}

}  // namespace corvilo::sync
