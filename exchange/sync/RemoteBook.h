#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "DavRequest.h"
#include "SyncPhases.h"

namespace corvilo::sync {

// How a CardDAV request ended. Conflict is the server's 412 (the card changed there since
// our etag); Gone its 404; InvalidSyncToken and Unsupported send the caller to a full
// listing. Failed carries a message for the user.
struct DavOutcome {
    enum class Kind { Ok, Conflict, Gone, InvalidSyncToken, Unsupported, Failed };
    Kind kind = Kind::Ok;
    QString message;
    DavReply::Failure transportFailure = DavReply::Failure::None;
    QString peerFingerprint;  // of the certificate refused, for the user to check

    bool ok() const { return kind == Kind::Ok; }
    static DavOutcome success() { return {}; }
    static DavOutcome failed(QString message, DavReply::Failure failure = DavReply::Failure::None) {
        return {Kind::Failed, std::move(message), failure, {}};
    }
    // A request that got no usable answer.
    static DavOutcome unanswered(const DavReply& reply) {
        return {Kind::Failed, reply.message, reply.failure, reply.peerFingerprint};
    }
};

// A card's place in the address book (its path, decoded) and its etag.
struct CardVersion {
    QString path;
    QByteArray etag;
};

struct RemoteCard {
    QString path;
    QByteArray etag;
    QByteArray data;
    QString problem;  // why the server's answer for this card could not be read, if so
};

// What changed on the server: a sync report since a token, or a full listing (then
// `complete` is true and every card of the book is in `changed`).
struct RemoteChanges {
    QList<CardVersion> changed;
    QStringList removed;
    QString syncToken;
    bool complete = false;
    int refused = 0;  // entries outside the address book, ignored
};

struct CardUpload {
    QString path;
    QByteArray data;
    QByteArray ifMatch;  // empty: a new card, sent with If-None-Match: *
};

struct UploadOutcome {
    DavOutcome outcome;
    QByteArray etag;  // the server's new etag, when it sent one
};

// The address book a sync works against: its cards listed with their etags and a sync
// token, fetched, written on the condition of the version they replace, and deleted. The
// CardDAV client serves it for a real server (CardDavBook); the tests have one in memory,
// so that the sync's rules are tried without a server.
class RemoteBook {
public:
    virtual ~RemoteBook() = default;

    // Where the book is: an account's sync state belongs to this address.
    virtual QUrl url() const = 0;
    // The path a new card named `name` ("<uid>.vcf") gets in the book.
    virtual QString pathFor(const QString& name) const = 0;
    // Changes since `syncToken` (empty: everything), a complete listing when the book
    // cannot answer for that token.
    virtual DavOutcome changesSince(const QString& syncToken, RemoteChanges* changes) = 0;
    // The cards at these paths; paths the book does not have are left out.
    virtual DavOutcome fetch(const QStringList& paths, QList<RemoteCard>* cards) = 0;
    // fetch(), calling `added` each time the cards of an answer joined `cards` while the
    // next answers are still on their way. A book that has every card at once calls it
    // never: the caller takes them all when the fetch returns.
    virtual DavOutcome fetchAsTheyCome(const QStringList& paths, QList<RemoteCard>* cards,
                                       const std::function<void()>& added) {
        Q_UNUSED(added);
        return fetch(paths, cards);
    }
    // Writes each card only while the book holds the version named by its `ifMatch` (none:
    // only where there is no card yet); an answer per upload, in their order.
    virtual QList<UploadOutcome> upload(const QList<CardUpload>& uploads) = 0;
    // Deletes each card only while it is still the version named by its etag; a card
    // without an etag is left alone and answered with Conflict.
    virtual QList<DavOutcome> remove(const QList<CardVersion>& cards) = 0;
    // Times the book's requests on `phases`; null for none.
    virtual void setPhases(SyncPhases* phases) { (void)phases; }
};

}  // namespace corvilo::sync
