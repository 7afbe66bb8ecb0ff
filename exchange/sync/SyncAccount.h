#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace corvilo::sync {

// A sync account as the user set it up. No password: that lives in the Secret Service.
struct SyncAccount {
    QString name;
    QUrl server;  // the address the user gave
    QUrl book;    // the address book chosen
    QString user;
    QString fingerprint;  // SHA-256 of a self-signed certificate the user accepted, hex
    bool allowInsecure = false;
    // Origins other than the server's that the user allowed the password to go to (where
    // the server keeps the address book), as "https://host:port".
    QStringList allowedOrigins;
    bool basicKnown = false;  // the server asked for Basic authentication: sent at once
};

}  // namespace corvilo::sync
