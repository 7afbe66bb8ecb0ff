#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace corvilo::sync {

// One <response> of a WebDAV multistatus answer, with the properties this program asks
// for, taken only from a propstat whose status is 200.
struct DavResource {
    QString href;      // as the server wrote it, percent-encoded
    int status = 200;  // a response-level status (404: removed, in a sync report)
    QByteArray etag;
    QString ctag;
    QString displayName;
    bool isCollection = false;
    bool isAddressBook = false;
    QString principalHref;        // current-user-principal
    QString addressBookHomeHref;  // addressbook-home-set
    QByteArray addressData;       // the vCard, from addressbook-multiget
    bool hasAddressData = false;
};

struct Multistatus {
    QList<DavResource> resources;
    QString syncToken;
};

// Reads a multistatus body. Refuses anything with a document type declaration (so no
// entity can be expanded), anything that is not well-formed, and anything whose root is
// not DAV:multistatus, such as an HTML page; `error` then says so.
std::optional<Multistatus> parseMultistatus(const QByteArray& body, QString* error);

// Whether an error body (<D:error>) names the precondition `name` in the DAV: namespace,
// such as "valid-sync-token".
bool namesDavPrecondition(const QByteArray& body, QStringView name);

}  // namespace corvilo::sync
