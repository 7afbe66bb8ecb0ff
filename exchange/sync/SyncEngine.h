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
// resumes on the next run without losing or doubling anything.
class SyncEngine {
public:
    // Points just before a local commit that follows the server's answer.
    enum class Stage { ChangesFetched, BatchSent };

    SyncEngine(data::ContactStore& store, RemoteBook& book, CardFormat format, QString account);

    void setStageHook(std::function<void(Stage)> hook) { stageHook_ = std::move(hook); }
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

private:
    struct LocalRow {
        data::ContactRecord record;
        QByteArray hash;
    };
    using LocalRows = std::unordered_map<data::RowId, LocalRow>;
    struct DecodedRemote {
        QString path;
        QByteArray etag;
        DecodedCard card;
    };
    struct LinkIndex;
    struct Upload;

    platform::Result prepare();
    platform::Result down(SyncSummary& summary);
    platform::Result up(SyncSummary& summary, bool* sentAnything);
    platform::Result scanLocal(LocalRows* rows) const;
    // Fetches the cards that changed, and those of contacts deleted here whose card has no
    // known version; the latter are entered in `changes` as present or removed.
    platform::Result fetchChanged(RemoteChanges& changes, std::vector<DecodedRemote>* cards,
                                  SyncSummary& summary);
    static QStringList unsureRemovals(const RemoteChanges& changes,
                                      const std::vector<CardLink>& links);
    platform::Result applyRemote(const RemoteChanges& changes, std::vector<DecodedRemote>& cards,
                                 SyncSummary& summary);
    // The cards the server no longer has: those it reports removed and, in a complete
    // listing, every card of ours on the server that it does not name.
    static QStringList removedCards(const RemoteChanges& changes, const LinkIndex& index,
                                    const QSet<QString>& reported);
    // Contacts a new card may be equal to: those without a card, and those whose card has
    // not reached the server.
    static std::unordered_multimap<std::string, data::RowId> unlinkedContacts(
        const LinkIndex& index, const LocalRows& locals, const QSet<QString>& reported);
    platform::Result applyLinked(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                                 SyncSummary& summary);
    // Deleted here, changed there: the server's version is stored as a contact again.
    platform::Result keepDeletedHere(LinkIndex& index, CardLink link, LocalRows& locals,
                                     const DecodedRemote& remote, SyncSummary& summary);
    // Changed on both sides: the local version becomes a card of its own, and the server's
    // is stored beside it, marked; the mark then goes up to the server too.
    platform::Result keepBoth(LinkIndex& index, CardLink link, LocalRows& locals,
                              const DecodedRemote& remote, SyncSummary& summary);
    // Puts `link` in place of the card's link, in the index and in the sync state.
    platform::Result relink(LinkIndex& index, const CardLink& link);
    platform::Result applyNew(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                              std::unordered_multimap<std::string, data::RowId>& unlinked,
                              SyncSummary& summary);
    platform::Result applyRemoved(LinkIndex& index, LocalRows& locals, const QString& path,
                                  SyncSummary& summary);
    // Names a card for every contact without one and lists what goes up, in one
    // transaction; skips both when no program wrote to the file since a plan found
    // nothing to send.
    platform::Result planUploads(std::vector<Upload>* work);
    platform::Result listUploads(std::vector<Upload>* work);
    // Whether the file's header is still the one the last empty plan left: then no contact
    // changed since, and there is still nothing to send. Header and counter are SQLite's,
    // moved by every write of any program (not in WAL mode, where it is never trusted).
    platform::Result settledSinceLastPlan(bool* settled) const;
    // Keeps the header this plan's commit will leave.
    platform::Result recordSettled();
    // Every contact gets its card's name before the card is sent, so that a sync stopped
    // after the server took it finds it again instead of sending it twice.
    platform::Result nameNewCards(LinkIndex& index, const LocalRows& locals);
    Upload uploadOf(const CardLink& link, const LocalRow& row) const;
    platform::Result sendBatch(const std::vector<Upload>& batch, SyncSummary& summary,
                               bool* conflicted);
    // Records what the server did with each request of `batch`; the first refusal goes to
    // `failure`.
    platform::Result recordAnswers(const std::vector<Upload>& batch,
                                   const QList<UploadOutcome>& sent,
                                   const QList<DavOutcome>& deleted, SyncSummary& summary,
                                   bool* conflicted, QString* failure);
    // Stores a card as a new contact; `rowid` stays empty when the file cannot hold it.
    platform::Result storeRemote(const DecodedCard& card, std::optional<data::RowId>* rowid,
                                 SyncSummary& summary, const QString& path);
    CardLink newLink(data::RowId contact, const LocalRow& row) const;
    QByteArray wireHash(const data::ContactRecord& record, const QString& uid) const;
    void stage(Stage stage) const;
    void report(const QString& what) const;

    data::ContactStore& store_;
    RemoteBook& remote_;
    CardFormat format_;
    QString account_;
    QUrl book_;  // the remote book's address, kept with the account's state
    SyncStateTable state_;
    QString syncToken_;
    std::function<void(Stage)> stageHook_;
    std::function<void(const QString&)> progress_;
    SyncPhases* phases_ = nullptr;
};

}  // namespace corvilo::sync
