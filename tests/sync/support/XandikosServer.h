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
    // Its folder, a git working tree: cards committed there are in the book, as if another
    // device had put them.
    QString addressBookFolder() const;

private:
    QTemporaryDir dir_;
    ServerProcess process_;
    quint16 port_ = 0;
};

}  // namespace corvilo::test
