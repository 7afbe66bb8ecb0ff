#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace corvilo::sync {

// A server's Digest challenge (RFC 7616), kept to answer every later request to the same
// origin at once: each answer counts up the nonce's use (nc) and brings a new client nonce,
// so the server sees no replay and no request waits for a 401 of its own. MD5 and SHA-256,
// plain or -sess, with qop "auth" or without qop (RFC 2069); anything else is left to Qt.
class DigestChallenge {
public:
    // The strongest Digest challenge of a WWW-Authenticate header that can be answered.
    static std::optional<DigestChallenge> pick(const QByteArray& wwwAuthenticate);

    // The server said the nonce is old but the password was right.
    bool stale() const { return stale_; }

    // The Authorization header for `method` on `target` (the path and query as sent).
    QByteArray answer(const QString& user, const QString& password, const QByteArray& method,
                      const QByteArray& target);

    // The auth-params of each challenge of a header, by scheme in lower case and parameter
    // name in lower case, in the order given.
    struct Challenge {
        QByteArray scheme;
        QMap<QByteArray, QByteArray> parameters;
    };
    static QList<Challenge> parse(const QByteArray& wwwAuthenticate);

private:
    DigestChallenge() = default;
    QByteArray hash(const QByteArray& text) const;

    QByteArray realm_;
    QByteArray nonce_;
    QByteArray opaque_;
    QByteArray algorithm_;  // as the server named it
    QByteArray clientNonce_;
    bool sha256_ = false;
    bool session_ = false;
    bool qopAuth_ = false;
    bool stale_ = false;
    quint32 count_ = 0;  // answers given with this nonce
};

}  // namespace corvilo::sync
