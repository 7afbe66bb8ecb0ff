/*
 * Reads WebDAV XML answers with a pull parser: parseMultistatus() turns a multistatus body into a
 * list of resources and a sync token, and namesDavPrecondition() looks for one named element in an
 * error body. Each reading helper is entered on an element's start tag and leaves the reader on
 * its end tag, so the caller's loop can go on with the next sibling. Elements that are not
 * recognised are skipped whole. XML errors are not checked in the helpers; they end the loops, and
 * parseMultistatus() checks once at the end.
 */
#include "Multistatus.h"

#include <QXmlStreamReader>

namespace corvilo::sync {

namespace {

constexpr QStringView kDav = u"DAV:";
constexpr QStringView kCardDav = u"urn:ietf:params:xml:ns:carddav";
constexpr QStringView kCalendarServer = u"http://calendarserver.org/ns/";

// Compares the namespace itself, not the prefix, which each server picks freely: D:href and a
// plain href under a default DAV: namespace are the same element.
bool is(const QXmlStreamReader& xml, QStringView ns, QStringView name) {
    return xml.namespaceUri() == ns && xml.name() == name;
}

// "HTTP/1.1 404 Not Found" -> 404.
int statusCode(const QString& line) {
    // A line with no second word, or one that is not a number, gives 0, which readPropstat()
    // treats as not successful.
    const QStringList parts = line.simplified().split(u' ');
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// The text of the first DAV:href inside the current element; leaves the reader at its end.
QString innerHref(QXmlStreamReader& xml) {
    QString href;
    while (xml.readNextStartElement()) {
        // Once a non-empty href is found, later ones are skipped but still consumed, to reach the
        // end tag. With no href the result is empty.
        if (is(xml, kDav, u"href") && href.isEmpty()) {
            href = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    return href;
}

void readResourceType(QXmlStreamReader& xml, DavResource& resource) {
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"collection")) resource.isCollection = true;
        if (is(xml, kCardDav, u"addressbook")) resource.isAddressBook = true;
        // Needed for the recognised elements too: is() only looks, and the reader has to be moved
        // past each child.
        xml.skipCurrentElement();
    }
}

void readProp(QXmlStreamReader& xml, DavResource& resource) {
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"getetag")) {
            resource.etag = xml.readElementText().trimmed().toUtf8();
        } else if (is(xml, kCalendarServer, u"getctag")) {
            resource.ctag = xml.readElementText().trimmed();
        } else if (is(xml, kDav, u"displayname")) {
            resource.displayName = xml.readElementText().trimmed();
        } else if (is(xml, kDav, u"resourcetype")) {
            readResourceType(xml, resource);
        } else if (is(xml, kDav, u"current-user-principal")) {
            resource.principalHref = innerHref(xml);
        } else if (is(xml, kCardDav, u"addressbook-home-set")) {
            resource.addressBookHomeHref = innerHref(xml);
        } else if (is(xml, kCardDav, u"address-data")) {
            // Not trimmed, unlike the other values: the card is kept as sent. The flag tells an
            // empty card from one that was not in the answer.
            resource.addressData = xml.readElementText().toUtf8();
            resource.hasAddressData = true;
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Properties count only from a propstat that says 200.
void readPropstat(QXmlStreamReader& xml, DavResource& resource) {
    // Collected apart because the status may follow the properties. If one propstat gives an etag
    // with 200 and another a displayname with 404, only the etag reaches the resource.
    DavResource found;
    int status = 0;
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"prop")) {
            readProp(xml, found);
        } else if (is(xml, kDav, u"status")) {
            status = statusCode(xml.readElementText());
        } else {
            xml.skipCurrentElement();
        }
    }
    // A propstat without a status leaves 0 here and is dropped as well.
    if (status != 200) return;
    // A response may hold several propstats, so an empty value must not wipe out what an earlier
    // one supplied.
    if (!found.etag.isEmpty()) resource.etag = found.etag;
    if (!found.ctag.isEmpty()) resource.ctag = found.ctag;
    if (!found.displayName.isEmpty()) resource.displayName = found.displayName;
    resource.isCollection |= found.isCollection;
    resource.isAddressBook |= found.isAddressBook;
    if (!found.principalHref.isEmpty()) resource.principalHref = found.principalHref;
    if (!found.addressBookHomeHref.isEmpty()) {
        resource.addressBookHomeHref = found.addressBookHomeHref;
    }
    if (found.hasAddressData) {
        resource.addressData = found.addressData;
        resource.hasAddressData = true;
    }
}

DavResource readResponse(QXmlStreamReader& xml) {
    DavResource resource;
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"href") && resource.href.isEmpty()) {
            resource.href = xml.readElementText().trimmed();
        } else if (is(xml, kDav, u"status")) {
            // This is the status of the resource as a whole, a direct child of the response, and
            // is kept apart from the one inside each propstat.
            resource.status = statusCode(xml.readElementText());
        } else if (is(xml, kDav, u"propstat")) {
            readPropstat(xml, resource);
        } else {
            xml.skipCurrentElement();
        }
    }
    return resource;
}

// Moves to the root element; false on a document type declaration or malformed input.
bool readToRoot(QXmlStreamReader& xml, QString* error) {
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A document type declaration can only stand before the root, so stopping here means no
        // entity declared in it is ever expanded.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            if (error)
                *error = QStringLiteral("伺服器的回應含有文件類型宣告，為安全起見拒絕讀取。");
            return false;
        }
        if (token == QXmlStreamReader::StartElement) return true;
    }
    // Reached when the input ends or breaks before any element, as with an empty body.
    if (error) *error = QStringLiteral("伺服器的回應不是有效的 XML：") + xml.errorString();
    return false;
}

}  // namespace

// Either the whole body is read or nothing is returned; `error` may be null.
std::optional<Multistatus> parseMultistatus(const QByteArray& body, QString* error) {
    QXmlStreamReader xml(body);
    if (!readToRoot(xml, error)) return std::nullopt;
    if (!is(xml, kDav, u"multistatus")) {
        if (error)
            *error = QStringLiteral("伺服器的回應不是 WebDAV 資料（可能不是 CardDAV 伺服器）。");
        return std::nullopt;
    }
    Multistatus result;
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"response")) {
            result.resources.append(readResponse(xml));
        } else if (is(xml, kDav, u"sync-token")) {
            result.syncToken = xml.readElementText().trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
    // readNextStartElement() returns false on an error just as it does at the end tag. Without
    // this check, a body cut off after 3 of 10 responses would pass as a complete list of 3.
    if (xml.hasError()) {
        if (error) *error = QStringLiteral("伺服器的回應不是有效的 XML：") + xml.errorString();
        return std::nullopt;
    }
    return result;
}

// Looks only at the direct children of DAV:error. A body that is empty, not XML or has another
// root gives false, so the caller can pass in any error answer.
bool namesDavPrecondition(const QByteArray& body, QStringView name) {
    QXmlStreamReader xml(body);
    if (!readToRoot(xml, nullptr) || !is(xml, kDav, u"error")) return false;
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, name)) return true;
        xml.skipCurrentElement();
    }
    return false;
}

}  // namespace corvilo::sync
