#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "DavTransport.h"
#include "Multistatus.h"
#include "RemoteBook.h"
#include "SyncPhases.h"

namespace corvilo::sync {

struct AddressBookInfo {
    QUrl url;
    QString displayName;
};

// The CardDAV conversation over a DavTransport.
class CardDavClient {
public:
    explicit CardDavClient(DavTransport& transport) : transport_(transport) {}

    // Times the change reports' requests and their parsing on `phases`; null for none.
    void setPhases(SyncPhases* phases) { phases_ = phases; }

    // From a server address to its address books: the address itself if it is one, else
    // through /.well-known/carddav, the current user's principal and its home set.
    DavOutcome discover(const QUrl& start, QList<AddressBookInfo>* books);
    // Changes since `syncToken` (empty: everything), falling back to a full listing when
    // the server has no sync reports or no longer accepts the token.
    DavOutcome changesSince(const QUrl& book, const QString& syncToken, RemoteChanges* changes);
    // The cards at these paths, in batches sized to the server's answers; paths the server
    // does not return are left out, and a card whose answer cannot be read comes with the
    // reason as its `problem`. On a failure, `cards` holds those that did come. `added`,
    // when given, is called each time an answer's cards joined `cards`.
    DavOutcome fetch(const QUrl& book, const QStringList& paths, QList<RemoteCard>* cards,
                     const std::function<void()>& added = {});
    QList<UploadOutcome> upload(const QUrl& book, const QList<CardUpload>& uploads);
    // Deletes each card only while it is still the version named by its etag; a card
    // without an etag is left alone and answered with Conflict.
    QList<DavOutcome> remove(const QUrl& book, const QList<CardVersion>& cards);

    // The decoded path of a card named by `href` (relative or absolute), or nothing when it
    // does not lie directly inside the address book.
    static std::optional<QString> cardPath(const QUrl& book, const QString& href);
    static QUrl urlOf(const QUrl& book, const QString& path);
    // A message for an HTTP status that is not a success.
    static QString statusMessage(int status, const QString& what);

private:
    class Fetch;
    DavOutcome propfind(const QUrl& url, int depth, const QByteArray& props, Multistatus* result,
                        QUrl* answeredUrl = nullptr);
    // discover(): the start address itself, else /.well-known/carddav; fills `books` when
    // the start is an address book.
    DavOutcome probe(const QUrl& start, Multistatus* answer, QUrl* answered,
                     QList<AddressBookInfo>* books);
    // discover(): the address book home named in `probed`, else asked of the principal.
    DavOutcome homeSet(const Multistatus& probed, QUrl* answered, QString* home);
    DavOutcome listBooks(const QUrl& home, QList<AddressBookInfo>* books);
    DavOutcome syncReport(const QUrl& book, const QString& token, RemoteChanges* changes);
    DavOutcome listAll(const QUrl& book, RemoteChanges* changes);
    static DavRequest multigetRequest(const QUrl& book, const QStringList& paths);
    // The cards of a multiget's answer, added to `cards`; an answer that is no readable
    // multistatus adds none and leaves the reason in `unreadable`.
    static DavOutcome readMultiget(const QUrl& book, const DavReply& reply,
                                   QList<RemoteCard>* cards, QString* unreadable);
    // A write or delete of one card, on the condition that it is still the version `etag`
    // (empty: that there is no card there yet).
    static DavRequest cardRequest(const QByteArray& method, const QUrl& book, const QString& path,
                                  const QByteArray& etag);

    DavTransport& transport_;
    SyncPhases* phases_ = nullptr;
};

}  // namespace corvilo::sync
