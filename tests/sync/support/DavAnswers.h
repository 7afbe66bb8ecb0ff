#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "HostileServer.h"

namespace corvilo::test {

// Whole HTTP answers of a WebDAV server, written by hand for the HostileServer.
// An answer with this status line and an XML body.
QByteArray davAnswer(const QByteArray& status, const QByteArray& body,
                     const QByteArray& headers = {});
// A 207 multistatus of one resource with these properties.
QByteArray davMultistatus(const QByteArray& href, const QByteArray& props);
// A 401 asking for Basic.
QByteArray davChallenge();
// Whether a request carries alice's password "wonder" as Basic.
bool davAuthorized(const QByteArray& head);
// A CardDAV server's discovery in four steps (PROPFIND /start, the principal /p/, the home
// /home/, its book), asking for Basic; the href it gives for the step named `elsewhere`
// ("principal", "home" or "book") lies on `other`.
HostileServer::Answer davDiscoveryStep(const QByteArray& head, const QString& elsewhere,
                                       const QUrl& other);

}  // namespace corvilo::test
