#pragma once

#include <QHash>
#include <QMap>
#include <functional>
#include <optional>

#include "RemoteBook.h"

namespace corvilo::test {

// An address book in memory, kept as a CardDAV server keeps one: cards by path with their
// etags, a sync token per change, writes and deletes that hold only for the version they
// name. Besides the sync under test, a test edits it as another device would, and makes it
// misbehave as servers do (forgets tokens, takes writes it does not keep, names a card
// twice, loses the connection half-way), so that the sync's rules are tried in
// milliseconds.
class MemoryBook : public corvilo::sync::RemoteBook {
public:
    MemoryBook();

    // RemoteBook, for the sync under test. Each call of it is one request.
    QUrl url() const override;
    QString pathFor(const QString& name) const override;
    corvilo::sync::DavOutcome changesSince(const QString& syncToken,
                                           corvilo::sync::RemoteChanges* changes) override;
    corvilo::sync::DavOutcome fetch(const QStringList& paths,
                                    QList<corvilo::sync::RemoteCard>* cards) override;
    QList<corvilo::sync::UploadOutcome> upload(
        const QList<corvilo::sync::CardUpload>& uploads) override;
    QList<corvilo::sync::DavOutcome> remove(
        const QList<corvilo::sync::CardVersion>& cards) override;

    // As another device: writes or deletes a card at `name`, without conditions.
    void put(const QString& name, const QByteArray& card);
    void erase(const QString& name);
    // Every card deleted and every token forgotten, as a book emptied and made again.
    void clear();
    // The cards held, by path.
    QMap<QString, QByteArray> cards() const;
    QByteArray card(const QString& name) const { return cards().value(pathFor(name)); }

    // Misbehaviour, each off until set.
    struct Faults {
        bool forgetTokens = false;  // every token is refused: a complete listing each time
        bool keepNoWrites = false;  // a write is answered 201 with an etag, and not kept
        bool answerNoEtag = false;  // a write is answered without its etag
        // Cards written while set are kept and handed over, but left out of every report
        // and listing until it is unset: a server whose index lags behind its store.
        bool listWritesLate = false;
        bool nameEachTwice = false;   // every listing, report and fetch names each card twice
        std::optional<int> cutAfter;  // requests answered before the connection goes
        // A fetch hands over this many cards, then fails: a slow server past its deadline.
        std::optional<int> fetchGives;
        bool cutAfterWriting = false;  // the request the connection goes in still takes effect
        // Called before a write or delete takes effect, with its path: another device
        // changing the card between the sync's read and its write.
        std::function<void(const QString& path)> beforeWrite;
    };
    Faults faults;

    int requests() const { return requests_; }
    // The paths asked for by every fetch so far.
    qsizetype pathsFetched() const { return pathsFetched_; }

private:
    struct Card {
        QByteArray etag;
        QByteArray data;
        qint64 changed = 0;     // the revision of its last write
        bool unlisted = false;  // written under listWritesLate
    };
    // Counts a request; false when the connection is gone before or in it.
    bool answers(bool* applied);
    QByteArray nextEtag();
    void record(const QString& path);
    corvilo::sync::RemoteChanges listing() const;
    corvilo::sync::DavOutcome write(const corvilo::sync::CardUpload& upload, QByteArray* etag);
    corvilo::sync::DavOutcome drop(const corvilo::sync::CardVersion& version);
    QString tokenOf(qint64 revision) const;
    bool shown(const Card& card) const { return !card.unlisted; }
    // Once listWritesLate is unset, the cards it held back count as written now.
    void catchUpListing();

    QHash<QString, Card> cards_;
    QHash<QString, qint64> removed_;  // paths deleted, with the revision of the delete
    qint64 revision_ = 0;
    qint64 oldestToken_ = 0;  // tokens older than this revision are forgotten
    qint64 generation_ = 0;   // moves on with clear(): old tokens mean nothing
    qint64 etags_ = 0;
    int requests_ = 0;
    qsizetype pathsFetched_ = 0;
};

}  // namespace corvilo::test
