#pragma once

#include <QString>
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
};

}  // namespace corvilo::sync
