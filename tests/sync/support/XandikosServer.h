#pragma once

#include <QTemporaryDir>
#include <QUrl>

#include "ServerProcess.h"

namespace corvilo::test {

// A real Xandikos CardDAV server on a loopback port (plain http, no authentication), with
// its store in a temporary folder. Unlike Radicale it keeps cards without UID, as some
// servers and clients leave them.
class XandikosServer {
public:
    bool start(QString* error = nullptr);
    // The address book it creates at its first start.
    QUrl addressBookUrl() const;

private:
    QTemporaryDir dir_;
    ServerProcess process_;
    quint16 port_ = 0;
};

}  // namespace corvilo::test
