#pragma once

#include <QTemporaryDir>
#include <QUrl>

#include "ServerProcess.h"

namespace corvilo::test {

// A real lighttpd on a loopback port in front of a server of this machine (plain http):
// it asks every client for digest authentication (basic is refused) and passes what it
// accepted on to the server with the server's own basic credentials, as a front server
// of a hosting provider would.
class DigestProxy {
public:
    struct Credentials {
        QString user;
        QString password;
    };
    enum class Algorithm { Md5, Sha256 };  // the hash its challenges name
    DigestProxy(QUrl backend, Credentials client, Credentials backendLogin,
                Algorithm algorithm = Algorithm::Md5);

    bool start(QString* error = nullptr);
    void stop() { process_.stop(); }
    // The same address on the proxy: http://127.0.0.1:PORT/ and the path of `backendUrl`.
    QUrl proxied(const QUrl& backendUrl) const;
    QByteArray log() const { return process_.log(); }
    // What it answered so far, one request a line: "STATUS METHOD PATH".
    QList<QByteArray> accessLog() const;

    static constexpr QStringView kRealm = u"Corvilo test";

private:
    bool writeConfiguration(QString* error) const;

    QUrl backend_;
    Credentials client_;
    Credentials backendLogin_;
    Algorithm algorithm_;
    QTemporaryDir dir_;
    ServerProcess process_;
    quint16 port_ = 0;
};

}  // namespace corvilo::test
