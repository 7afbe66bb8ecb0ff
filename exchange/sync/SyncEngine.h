#pragma once

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CardFormat.h"
#include "CardLink.h"
#include "ContactStore.h"
#include "KeptCardTable.h"
#include "RemoteBook.h"
#include "SyncPhases.h"
#include "SyncStateTable.h"
#include "SyncSummary.h"

namespace corvilo::sync {

// Two-way sync of the data file with one address book. Changes made here since the last
// sync go up, the server's come down; a contact changed on both sides is kept twice (the
// server's version as a contact of its own, marked in its remarks); a contact deleted on
// one side and changed on the other is kept with the change; on the first sync a card
// equal to a stored contact is linked to it. Every change to the contacts is written in
// one transaction with the sync state that records it, so a sync stopped at any point
// resumes on the next run without losing or doubling anything. No server can empty the
// phone book: a card missing from a listing is deleted here only if the server listed it
// after our last write of it (else it is sent again), and a sync that would delete most
// of the linked contacts here, or all of them, stops before changing anything unless
// allowed. A run ends in step: a write the server refused because the card changed there
// meanwhile is settled and sent again in the same run.
class SyncEngine {
public:
    // Points just before a local commit that follows the server's answer.
    enum class Stage { ChangesFetched, BatchSent };

    SyncEngine(data::ContactStore& store, RemoteBook& book, CardFormat format, QString account);

    void setStageHook(std::function<void(Stage)> hook) { stageHook_ = std::move(hook); }
    // Lets a sync delete here more than half of the linked contacts, or all of them.
    void setAllowMassDelete(bool allow) { allowMassDelete_ = allow; }
    void setProgress(std::function<void(const QString& what)> progress) {
        progress_ = std::move(progress);
    }
    // Times each phase of the run on `phases` (the client's requests too); null for none.
    void setPhases(SyncPhases* phases) {
        phases_ = phases;
        remote_.setPhases(phases);
    }

    platform::Result run(SyncSummary* summary);

    // Removes the account's sync state from the data file.
    static platform::Result forget(data::ContactStore& store, const QString& account);

    static constexpr int kBatchSize = 100;
    // Rounds of reading back and sending again in one run, for cards changed there
    // meanwhile.
    static constexpr int kRounds = 3;
    // Deletes here past half of the linked contacts are held back from this many on.
    static constexpr int kMassDeleteFloor = 10;
    // More contacts marked changed than this, and a plan reads them all in one pass.
    static constexpr size_t kMarkedReadLimit = 2000;
    // The cards that came down are read on up to this many threads, each taking this many
    // at least.
    static constexpr int kDecodeThreads = 4;
    static constexpr size_t kDecodesPerThread = 500;

    // The links of cards we wrote and the server had not listed, after a report or listing.
    struct Unlisted {
        std::vector<CardLink> confirmed;  // named now, marked listed
        std::vector<CardLink> unheld;     // still not named: the write did not hold
    };

private:
    struct LocalRow {
        data::ContactRecord record;
        QByteArray hash;
    };
    using LocalRows = std::unordered_map<data::RowId, LocalRow>;
    // The contacts an upload plan read: every one (`complete`), or those marked changed
    // since they last agreed with their card and those whose card was not sent yet; `gone`
    // are the rowids read that hold no contact any more.
    struct LocalScan {
        LocalRows rows;
        QSet<data::RowId> gone;
        bool complete = false;
    };
    struct DecodedRemote {
        QString path;
        QByteArray etag;
        DecodedCard card;
        QByteArray data;        // the card as the server holds it
        QByteArray hash;        // cardHash() of data
        QByteArray recordHash;  // contactHash() of the card's record
    };
    struct LinkIndex;
    struct Upload;
    class CardReader;

    platform::Result prepare();
    platform::Result down(SyncSummary& summary);
    // What the server's answers to an upload leave to read back at once.
    struct Answers {
        bool refused = false;      // a write or delete, because the card changed there since
        bool unversioned = false;  // a write taken without its etag
    };
    platform::Result up(SyncSummary& summary, Answers* answers);
    platform::Result scanLocal(LocalRows* rows) const;
    // Fetches the cards that changed, and those of contacts deleted here whose card has no
    // known version; the latter are entered in `changes` as present or removed. The links
    // of cards we wrote and the server had not listed are sorted into `unlisted`.
    platform::Result fetchChanged(RemoteChanges& changes, std::vector<DecodedRemote>* cards,
                                  Unlisted* unlisted, SyncSummary& summary);
    // The unheld writes the server handed over when read: those as we wrote them leave
    // `cards` and wait for a listing, other versions stay in `cards`; neither is unheld.
    static void keepListedLate(std::vector<DecodedRemote>* cards, Unlisted* unlisted);
    // Names the writes taken without their etag that are not there when read back.
    static void nameUnkeptReadBacks(const std::vector<CardLink>& confirmed,
                                    const QList<RemoteCard>& fetched, SyncSummary& summary);
    // A card that came down, read; nothing, with the reason in `problem`, when it cannot
    // be taken. Called on several threads at once.
    std::optional<DecodedRemote> readFetched(const RemoteCard& remote, QString* problem) const;
    static QStringList unsureRemovals(const RemoteChanges& changes,
                                      const std::vector<CardLink>& links);
    // Enters the cards of `readBack_` in `changes` as changed, so they are read.
    void readWritesBack(RemoteChanges& changes);
    // The cards of a fetch that failed half-way, kept so that a later sync need not fetch
    // them again; the sync token stays as it was.
    platform::Result keepFetched(std::vector<DecodedRemote>& cards, SyncSummary& summary);
    // Keeps what came down, and the cards the server listed, with the new token.
    platform::Result keepChanges(const RemoteChanges& changes, std::vector<DecodedRemote>& cards,
                                 const Unlisted& unlisted, SyncSummary& summary);
    platform::Result applyRemote(const RemoteChanges& changes, std::vector<DecodedRemote>& cards,
                                 SyncSummary& summary);
    // Applies the cards that have a link; those without go to `unknown`.
    platform::Result applyKnown(LinkIndex& index, LocalRows& locals,
                                const std::vector<DecodedRemote>& cards,
                                std::vector<const DecodedRemote*>* unknown, SyncSummary& summary);
    // The cards the server no longer has: those it reports removed and, in a complete
    // listing, every card it had listed that it does not name.
    static QStringList removedCards(const RemoteChanges& changes, const LinkIndex& index,
                                    const QSet<QString>& reported);
    // Stops the sync, before it changes anything, when `removed` would delete more than
    // half of the linked contacts here (and at least kMassDeleteFloor), or all of them.
    platform::Result holdMassDelete(const QStringList& removed, const LinkIndex& index,
                                    const LocalRows& locals, SyncSummary& summary) const;
    // Cards the server said it took and then did not list: they go up again, as new cards
    // (or, deleted here meanwhile, are forgotten).
    platform::Result settleUnheld(const std::vector<CardLink>& unheld, SyncSummary& summary);
    // Contacts a new card may be equal to: those without a card, and those whose card has
    // not reached the server.
    static std::unordered_multimap<std::string, data::RowId> unlinkedContacts(
        const LinkIndex& index, const LocalRows& locals, const QSet<QString>& reported);
    platform::Result applyLinked(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                                 SyncSummary& summary);
    // Changed on both sides: the edits made here since the card last agreed on, made to the
    // server's card and stored here, to go up; false in `merged` where the same property
    // changed on both sides.
    platform::Result mergeLinked(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                                 bool* merged);
    // The same, with the edits made here since `agreed`.
    platform::Result mergeOnto(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                               const QByteArray& agreed, bool* merged);
    // The server's card becomes the one agreed on; the contact as stored goes up if it
    // differs from it.
    platform::Result agreeOn(CardLink& link, const DecodedRemote& remote);
    // Whether the card read lacks a field that our unconfirmed write of an edit changed from
    // the card before it (in `misses`).
    platform::Result missesOurWrite(const CardLink& link, const DecodedRemote& remote,
                                    bool* misses) const;
    // A card read while our write of an edit to it is not confirmed, that lacks the edit:
    // the edit goes up on it, merged against the card before our write (`settled`); where
    // the same property changed there too, both are kept.
    platform::Result settleUnconfirmed(LinkIndex& index, LocalRows& locals,
                                       const DecodedRemote& remote, bool* settled,
                                       SyncSummary& summary);
    // The merge of that edit; false in `merged` where the same property changed there.
    platform::Result rebaseOnPrior(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                                   bool* merged, SyncSummary& summary);
    // The server's version of a linked contact taken here; its card becomes the one agreed.
    platform::Result takeRemote(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                                SyncSummary& summary);
    // Deleted here, changed there: the server's version is stored as a contact again.
    platform::Result keepDeletedHere(LinkIndex& index, CardLink link, LocalRows& locals,
                                     const DecodedRemote& remote, SyncSummary& summary);
    // Changed on both sides: the local version becomes a card of its own, and the server's
    // is stored beside it, marked; the mark then goes up to the server too.
    platform::Result keepBoth(LinkIndex& index, CardLink link, LocalRows& locals,
                              const DecodedRemote& remote, SyncSummary& summary);
    // Puts `link` in place of the card's link, in the index and in the sync state.
    platform::Result relink(LinkIndex& index, CardLink link);
    // The cards the server has that no link names: each is linked to an equal contact
    // without a card, or stored as a new contact.
    struct NewCard {
        const DecodedRemote* remote;
        QByteArray recordHash;
    };
    platform::Result applyNewCards(LinkIndex& index, LocalRows& locals,
                                   const std::vector<const DecodedRemote*>& unknown,
                                   std::unordered_multimap<std::string, data::RowId>& unlinked,
                                   SyncSummary& summary);
    // New contacts, in one go, in the transaction of the pass; the table held `storedRows`.
    platform::Result insertNew(const std::vector<data::ContactRecord>& records,
                               std::int64_t storedRows, std::vector<data::RowId>* rowids);
    static CardLink linkOfNew(const NewCard& card);
    // Links `card` to a contact here equal to it, if `unlinked` has one (`linked` then).
    platform::Result linkEqual(LinkIndex& index, const LocalRows& locals, const NewCard& card,
                               std::unordered_multimap<std::string, data::RowId>& unlinked,
                               bool* linked, SyncSummary& summary);
    // Links `card` to the contact just stored for it.
    platform::Result linkStored(LinkIndex& index, LocalRows& locals, const NewCard& card,
                                data::RowId rowid, SyncSummary& summary);
    // Whether the data file can hold `record`; if not, the card at `path` is named.
    static bool fitsHere(const data::ContactRecord& record, const QString& path,
                         SyncSummary& summary);
    platform::Result applyRemoved(LinkIndex& index, LocalRows& locals, const QString& path,
                                  SyncSummary& summary);
    // Names a card for every contact without one and lists what goes up, in one
    // transaction; skips both when no program wrote to the file since a plan found
    // nothing to send. A contact that cannot be written as a card is named in `summary`.
    platform::Result planUploads(std::vector<Upload>* work, SyncSummary& summary);
    platform::Result listUploads(std::vector<Upload>* work, SyncSummary& summary);
    // Reads the contacts marked changed, or every contact when most may have changed.
    platform::Result scanChanged(LocalScan* scan) const;
    platform::Result readLocal(data::RowId rowid, LocalScan* scan) const;
    // The writes and deletes that go up for the contacts read.
    void collectUploads(const LinkIndex& index, const LocalScan& scan, std::vector<Upload>* work,
                        SyncSummary& summary) const;
    // Reads the contacts of cards not sent yet that the scan left out.
    platform::Result readUnsent(const LinkIndex& index, LocalScan* scan) const;
    // Unmarks the contacts read that agree with their card, and keeps the others marked.
    platform::Result keepChangeMarks(const LinkIndex& index, const LocalScan& scan);
    // Whether the file's header is still the one the last empty plan left: then no contact
    // changed since, and there is still nothing to send. Header and counter are SQLite's,
    // moved by every write of any program (not in WAL mode, where it is never trusted).
    platform::Result settledSinceLastPlan(bool* settled) const;
    // Keeps the header this plan's commit will leave.
    platform::Result recordSettled();
    // Every contact gets its card's name before the card is sent, so that a sync stopped
    // after the server took it finds it again instead of sending it twice.
    platform::Result nameNewCards(LinkIndex& index, const LocalRows& locals);
    // The card of a contact for the upload, or nothing (and the reason in `summary`) when
    // its fields hold what no card may.
    std::optional<Upload> uploadOf(const CardLink& link, const LocalRow& row,
                                   SyncSummary& summary) const;
    platform::Result sendBatch(const std::vector<Upload>& batch, SyncSummary& summary,
                               Answers* answers);
    // Records a write the server took, answered with `etag`.
    platform::Result recordWrite(const Upload& item, const QByteArray& etag, Answers* answers);
    // Records what the server did with each request of `batch`; the first refusal goes to
    // `failure`.
    platform::Result recordAnswers(const std::vector<Upload>& batch,
                                   const QList<UploadOutcome>& sent,
                                   const QList<DavOutcome>& deleted, SyncSummary& summary,
                                   Answers* answers, QString* failure);
    // Stores a card as a new contact, with the card kept whole (`data`); `rowid` stays empty
    // when the file cannot hold it.
    platform::Result storeRemote(const DecodedCard& card, const QByteArray& data,
                                 std::optional<data::RowId>* rowid, SyncSummary& summary,
                                 const QString& path);
    CardLink newLink(data::RowId contact, const LocalRow& row) const;
    // The card that goes up for `record`: its kept card with the changed fields rewritten,
    // else a new one.
    QByteArray cardFor(data::RowId contact, const data::ContactRecord& record, const QString& uid,
                       bool* kept) const;
    // The cards on the server of the uploads whose card this file never kept, read, and
    // each upload made from its card.
    platform::Result readUnkeptCards(std::vector<Upload>& work);
    void stage(Stage stage) const;
    void report(const QString& what) const;

    data::ContactStore& store_;
    RemoteBook& remote_;
    CardFormat format_;
    QString account_;
    QUrl book_;  // the remote book's address, kept with the account's state
    SyncStateTable state_;
    mutable data::KeptCardTable kept_;
    QString syncToken_;
    std::function<void(Stage)> stageHook_;
    std::function<void(const QString&)> progress_;
    SyncPhases* phases_ = nullptr;
    bool allowMassDelete_ = false;
    // Cards read back by the next pass: sent as new and refused because the server has one
    // at their path, or taken without their etag.
    QStringList readBack_;
};

}  // namespace corvilo::sync
