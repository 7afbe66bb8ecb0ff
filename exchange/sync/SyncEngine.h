#pragma once

#include <QUrl>
#include <functional>
#include <unordered_map>
#include <vector>

#include "CardDavClient.h"
#include "CardFormat.h"
#include "CardLink.h"
#include "ContactStore.h"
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

    SyncEngine(data::ContactStore& store, CardDavClient& client, CardFormat format, QString account,
               QUrl book);

    void setStageHook(std::function<void(Stage)> hook) { stageHook_ = std::move(hook); }
    void setProgress(std::function<void(const QString& what)> progress) {
        progress_ = std::move(progress);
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
    platform::Result fetchChanged(RemoteChanges& changes, const std::vector<CardLink>& links,
                                  std::vector<DecodedRemote>* cards, SyncSummary& summary);
    static QStringList unsureRemovals(const RemoteChanges& changes,
                                      const std::vector<CardLink>& links);
    platform::Result applyRemote(const RemoteChanges& changes, std::vector<DecodedRemote>& cards,
                                 SyncSummary& summary);
    platform::Result applyLinked(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                                 SyncSummary& summary);
    platform::Result applyNew(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                              std::unordered_multimap<std::string, data::RowId>& unlinked,
                              SyncSummary& summary);
    platform::Result applyRemoved(LinkIndex& index, LocalRows& locals, const QString& path,
                                  SyncSummary& summary);
    platform::Result sendBatch(const std::vector<Upload>& batch, SyncSummary& summary,
                               bool* conflicted);
    // Stores a card as a new contact; `rowid` stays empty when the file cannot hold it.
    platform::Result storeRemote(const DecodedCard& card, std::optional<data::RowId>* rowid,
                                 SyncSummary& summary, const QString& path);
    CardLink newLink(data::RowId contact, const LocalRow& row) const;
    QByteArray wireHash(const data::ContactRecord& record, const QString& uid) const;
    void stage(Stage stage) const;
    void report(const QString& what) const;

    data::ContactStore& store_;
    CardDavClient& client_;
    CardFormat format_;
    QString account_;
    QUrl book_;
    SyncStateTable state_;
    QString syncToken_;
    std::function<void(Stage)> stageHook_;
    std::function<void(const QString&)> progress_;
};

}  // namespace corvilo::sync
