#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "ServerProcess.h"

namespace corvilo::test {

// A real Radicale CardDAV server on the loopback address for the tests: a configuration of
// its own with htpasswd users, storage in a temporary folder, TLS with a self-signed
// certificate made for it, and a free port. Stopped when the object goes, also when a test
// fails half-way, and with the test process should that die first.
class RadicaleServer {
public:
    struct User {
        QString name;
        QString password;
    };

    explicit RadicaleServer(QList<User> users = {{QStringLiteral("alice"),
                                                  QStringLiteral("wonder")}},
                            bool useTls = true);
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    // Starts the server (again, on the same port and storage after stop()) and waits until
    // it answers. False with the reason in `error` when it does not.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const;

    // https://127.0.0.1:PORT/ (http:// without TLS).
    QUrl baseUrl() const;
    // The address book `book` of `user`, created in the storage if it is not there yet.
    QUrl createAddressBook(const QString& user, const QString& book);
    QUrl addressBookUrl(const QString& user, const QString& book) const;
    // SHA-256 of the certificate the server presents, DER, as lower-case hex.
    QString certificateFingerprint() const;
    // The certificate's PEM file, for other clients (curl --cacert).
    QString certificatePath() const;
    // A new key and certificate; takes effect at the next start().
    bool replaceCertificate(QString* error = nullptr);
    // The folder with the stored collections, for checks that look past the protocol.
    QString storageFolder() const;
    // What the server wrote to its standard error so far.
    QByteArray log() const;

private:
    bool writeConfiguration(QString* error);
    bool makeCertificate(QString* error);

    QList<User> users_;
    bool useTls_;
    std::unique_ptr<QTemporaryDir> dir_;
    ServerProcess process_;
    quint16 port_ = 0;
};

}  // namespace corvilo::test
