#include "SyncEngine.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include "ContactHash.h"
#include "SqliteDatabase.h"
#include "WriteTransaction.h"

namespace corvilo::sync {

using data::ContactRecord;
using data::RowId;
using platform::Result;

// The links of the account, by card path and by contact, as they change during a pass.
struct SyncEngine::LinkIndex {
    QHash<QString, CardLink> byPath;
    QHash<RowId, QString> pathOfContact;

    explicit LinkIndex(std::vector<CardLink> links) {
        for (CardLink& link : links) put(std::move(link));
    }
    void put(CardLink link) {
        if (link.contact) pathOfContact.insert(*link.contact, link.path);
        const QString path = link.path;
        byPath.emplace(path, std::move(link));
    }
    // Removes the link of `path` and returns it, if there was one.
    std::optional<CardLink> drop(const QString& path) {
        const auto found = byPath.find(path);
        if (found == byPath.end()) return std::nullopt;
        CardLink link = std::move(*found);
        byPath.erase(found);
        if (link.contact && pathOfContact.value(*link.contact) == link.path) {
            pathOfContact.remove(*link.contact);
        }
        return link;
    }
};

// One request of the upload: a card to write, or (no contact) one to delete.
struct SyncEngine::Upload {
    CardLink link;  // the link as it will be once the server took it
    QByteArray data;
    bool remove = false;
};

namespace {

QString newUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString contactName(const ContactRecord& record) {
    const QString name =
        record[data::kCName].isEmpty() ? record[data::kEName] : record[data::kCName];
    return name.isEmpty() ? QStringLiteral("（無名）") : name;
}

// The cards the server reports new or changed.
QSet<QString> changedPaths(const RemoteChanges& changes) {
    QSet<QString> paths;
    for (const CardVersion& version : changes.changed) paths.insert(version.path);
    return paths;
}

// The changed cards whose version we do not have.
QStringList outdatedCards(const RemoteChanges& changes, const std::vector<CardLink>& links) {
    QHash<QString, QByteArray> knownEtags;
    for (const CardLink& link : links) knownEtags.insert(link.path, link.etag);
    QStringList outdated;
    for (const CardVersion& version : changes.changed) {
        const auto known = knownEtags.constFind(version.path);
        if (known != knownEtags.constEnd() && !known->isEmpty() && *known == version.etag) continue;
        outdated.append(version.path);
    }
    return outdated;
}

// The cards read to learn their version: one the server did not hand over is gone, the
// others are changes.
void settleUnsure(const QStringList& unsure, const QList<RemoteCard>& fetched,
                  RemoteChanges& changes) {
    QHash<QString, QByteArray> present;
    for (const RemoteCard& remote : fetched) present.insert(remote.path, remote.etag);
    for (const QString& path : unsure) {
        const auto found = present.constFind(path);
        if (found == present.constEnd()) {
            changes.removed.append(path);  // it never reached the server
        } else {
            changes.changed.append({path, *found});
        }
    }
}

// The server's version of a contact changed on both sides, marked so the user finds it.
ContactRecord markedAsConflict(ContactRecord record) {
    const QString mark =
        QStringLiteral("【同步衝突】這是伺服器上的版本；本機修改的版本另存為一筆。");
    QString remark = record[data::kRemark].isEmpty() ? mark : mark + u'\n' + record[data::kRemark];
    if (remark.size() <= data::ContactStore::columnLimit(data::kRemark)) {
        record[data::kRemark] = remark;
    }
    return record;
}

}  // namespace

SyncEngine::SyncEngine(data::ContactStore& store, RemoteBook& book, CardFormat format,
                       QString account)
    : store_(store),
      remote_(book),
      format_(std::move(format)),
      account_(std::move(account)),
      book_(book.url()),
      state_(store.database()) {}

void SyncEngine::stage(Stage which) const {
    if (stageHook_) stageHook_(which);
}

void SyncEngine::report(const QString& what) const {
    if (progress_) progress_(what);
}

Result SyncEngine::forget(data::ContactStore& store, const QString& account) {
    data::WriteTransaction transaction(store.database());
    Result result = transaction.begin();
    if (result) result = SyncStateTable(store.database()).forgetAccount(account);
    if (result) result = transaction.commit();
    return result;
}

QByteArray SyncEngine::wireHash(const ContactRecord& record, const QString& uid) const {
    const auto decoded = format_.decode(format_.encode(record, uid), nullptr);
    return decoded ? contactHash(decoded->record) : QByteArray();
}

CardLink SyncEngine::newLink(RowId contact, const LocalRow& row) const {
    CardLink link;
    link.uid = newUid();
    link.path = remote_.pathFor(link.uid + QStringLiteral(".vcf"));
    link.contact = contact;
    // As if already agreed: the card that will be sent is this version.
    link.localHash = row.hash;
    link.remoteHash = wireHash(row.record, link.uid);
    return link;
}

Result SyncEngine::prepare() {
    data::WriteTransaction transaction(store_.database());
    Result result = transaction.begin();
    if (result) result = state_.ensureSchema();
    std::optional<SyncStateTable::Account> saved;
    if (result) result = state_.loadAccount(account_, &saved);
    if (!result) return result;
    if (saved && saved->book == book_) {
        syncToken_ = saved->syncToken;
    } else {
        // Another address book: its cards are new to us, and the old links mean nothing.
        syncToken_.clear();
        result = state_.forgetAccount(account_);
        if (result) result = state_.saveAccount(account_, {book_, QString()});
    }
    if (result) result = transaction.commit();
    markPhase(phases_, QStringLiteral("state read"));
    return result;
}

Result SyncEngine::scanLocal(LocalRows* rows) const {
    rows->clear();
    return store_.readAll([rows](RowId rowid, const ContactRecord& record) {
        rows->emplace(rowid, LocalRow{record, contactHash(record)});
        return true;
    });
}

Result SyncEngine::run(SyncSummary* summary) {
    *summary = SyncSummary();
    Result result = prepare();
    if (result) result = down(*summary);
    bool sent = false;
    if (result) result = up(*summary, &sent);
    // Our own uploads come back in the next report; this also settles any card the server
    // refused to overwrite because it changed there meanwhile.
    if (result && sent) result = down(*summary);
    return result;
}

QStringList SyncEngine::unsureRemovals(const RemoteChanges& changes,
                                       const std::vector<CardLink>& links) {
    if (changes.complete) return {};  // a full listing names every card the server has
    QSet<QString> mentioned(changes.removed.cbegin(), changes.removed.cend());
    for (const CardVersion& version : changes.changed) mentioned.insert(version.path);
    QStringList unsure;
    for (const CardLink& link : links) {
        if (!link.contact && link.etag.isEmpty() && !mentioned.contains(link.path))
            unsure.append(link.path);
    }
    return unsure;
}

Result SyncEngine::fetchChanged(RemoteChanges& changes, std::vector<DecodedRemote>* cards,
                                SyncSummary& summary) {
    // With no card changed there, only the links that may ask for a card matter: those of
    // contacts deleted here whose card's version is not known.
    std::vector<CardLink> links;
    const Result loaded = changes.changed.isEmpty() ? state_.loadUnsureLinks(account_, &links)
                                                    : state_.loadLinks(account_, &links);
    if (!loaded) return loaded;
    markPhase(phases_, QStringLiteral("report links"));
    QStringList wanted = outdatedCards(changes, links);
    // A contact deleted here whose card's version we never learnt: its card is read first,
    // so that a delete goes up only if it is still the version both sides agreed on.
    const QStringList unsure = unsureRemovals(changes, links);
    wanted += unsure;
    if (!wanted.isEmpty()) report(QStringLiteral("下載 %1 張名片").arg(wanted.size()));
    QList<RemoteCard> fetched;
    const DavOutcome outcome = remote_.fetch(wanted, &fetched);
    if (!outcome.ok()) return Result::failure(outcome.message);
    if (!unsure.isEmpty()) settleUnsure(unsure, fetched, changes);
    for (const RemoteCard& remote : fetched) {
        QString error;
        auto decoded = format_.decode(remote.data, &error);
        if (!decoded) {
            summary.problems.append(
                QStringLiteral("伺服器上的名片 %1 無法讀取：%2").arg(remote.path, error));
            continue;
        }
        cards->push_back({remote.path, remote.etag, std::move(*decoded)});
    }
    markPhase(phases_, QStringLiteral("cards fetched"));
    return Result::success();
}

Result SyncEngine::down(SyncSummary& summary) {
    report(QStringLiteral("讀取伺服器上的變更"));
    RemoteChanges changes;
    const DavOutcome outcome = remote_.changesSince(syncToken_, &changes);
    if (!outcome.ok()) return Result::failure(outcome.message);
    if (changes.refused > 0) {
        summary.problems.append(QStringLiteral("伺服器列出 %1 個不在這本通訊錄裡的項目，已略過。")
                                    .arg(changes.refused));
    }
    std::vector<DecodedRemote> cards;
    Result result = fetchChanged(changes, &cards, summary);
    if (!result) return result;
    stage(Stage::ChangesFetched);
    // Nothing new there (the usual case, and our own uploads coming back): no contact to
    // read or write, at most a new token to keep.
    const bool nothingToApply = !changes.complete && cards.empty() && changes.removed.isEmpty();
    if (nothingToApply && changes.syncToken == syncToken_) return Result::success();
    data::WriteTransaction transaction(store_.database());
    result = transaction.begin();
    if (result && !nothingToApply) result = applyRemote(changes, cards, summary);
    if (result && changes.syncToken != syncToken_) {
        result = state_.saveAccount(account_, {book_, changes.syncToken});
    }
    if (result) result = transaction.commit();
    if (result) syncToken_ = changes.syncToken;
    markPhase(phases_, QStringLiteral("changes written"));
    return result;
}

Result SyncEngine::applyRemote(const RemoteChanges& changes, std::vector<DecodedRemote>& cards,
                               SyncSummary& summary) {
    LocalRows locals;
    std::vector<CardLink> links;
    Result result = scanLocal(&locals);
    if (result) result = state_.loadLinks(account_, &links);
    if (!result) return result;
    LinkIndex index(std::move(links));

    const QSet<QString> reported = changedPaths(changes);
    // Cards we know first: an interrupted upload of ours that did land is found here.
    std::vector<const DecodedRemote*> unknown;
    for (const DecodedRemote& remote : cards) {
        if (index.byPath.contains(remote.path)) {
            result = applyLinked(index, locals, remote, summary);
            if (!result) return result;
        } else {
            unknown.push_back(&remote);
        }
    }
    for (const QString& path : removedCards(changes, index, reported)) {
        result = applyRemoved(index, locals, path, summary);
        if (!result) return result;
    }
    std::unordered_multimap<std::string, RowId> unlinked =
        unlinkedContacts(index, locals, reported);
    for (const DecodedRemote* remote : unknown) {
        result = applyNew(index, locals, *remote, unlinked, summary);
        if (!result) return result;
    }
    return Result::success();
}

QStringList SyncEngine::removedCards(const RemoteChanges& changes, const LinkIndex& index,
                                     const QSet<QString>& reported) {
    QStringList removed = changes.removed;
    if (changes.complete) {
        for (const CardLink& link : std::as_const(index.byPath)) {
            // A card not listed is gone from the server, unless it is one of ours still on
            // its way up (no etag yet, its contact here).
            const bool mayBeOnItsWay = link.etag.isEmpty() && link.contact;
            if (!mayBeOnItsWay && !reported.contains(link.path)) removed.append(link.path);
        }
    }
    return removed;
}

std::unordered_multimap<std::string, RowId> SyncEngine::unlinkedContacts(
    const LinkIndex& index, const LocalRows& locals, const QSet<QString>& reported) {
    std::unordered_multimap<std::string, RowId> unlinked;
    for (const auto& [rowid, row] : locals) {
        const QString path = index.pathOfContact.value(rowid);
        const bool pending =
            !path.isEmpty() && index.byPath.value(path).etag.isEmpty() && !reported.contains(path);
        if (path.isEmpty() || pending) unlinked.emplace(row.hash.toStdString(), rowid);
    }
    return unlinked;
}

Result SyncEngine::storeRemote(const DecodedCard& card, std::optional<RowId>* rowid,
                               SyncSummary& summary, const QString& path) {
    rowid->reset();
    if (const auto column = data::ContactStore::firstColumnOverLimit(card.record)) {
        // The data file cannot hold it; the card stays on the server as it is.
        summary.problems.append(
            QStringLiteral("伺服器上的聯絡人「%1」（%2）的欄位 %3 太長，無法存入。")
                .arg(contactName(card.record), path,
                     data::kColumnNames[static_cast<size_t>(*column)].toString()));
        return Result::success();
    }
    RowId stored = 0;
    const Result result = store_.insert(card.record, &stored);
    if (result) *rowid = stored;
    return result;
}

Result SyncEngine::applyLinked(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                               SyncSummary& summary) {
    CardLink link = index.byPath.value(remote.path);
    const QByteArray remoteHash = contactHash(remote.card.record);
    LocalRow* local = nullptr;
    if (link.contact) {
        const auto found = locals.find(*link.contact);
        if (found != locals.end()) local = &found->second;
    }
    const auto agree = [&](const LocalRow& row) {
        link.etag = remote.etag;
        link.localHash = row.hash;
        link.remoteHash = remoteHash;
    };
    if (local && wireHash(local->record, link.uid) == remoteHash) {
        agree(*local);  // the same on both sides, whoever changed what
    } else if (remoteHash == link.remoteHash) {
        link.etag = remote.etag;  // a new etag, the same content: our change still goes up
    } else if (local && local->hash == link.localHash) {
        const Result written = store_.update(*link.contact, local->record, remote.card.record);
        if (!written) return written;
        *local = LocalRow{remote.card.record, contactHash(remote.card.record)};
        agree(*local);
        ++summary.received;
    } else if (!local) {
        return keepDeletedHere(index, link, locals, remote, summary);  // the change is kept
    } else {
        return keepBoth(index, link, locals, remote, summary);  // changed on both sides
    }
    return relink(index, link);
}

Result SyncEngine::keepDeletedHere(LinkIndex& index, CardLink link, LocalRows& locals,
                                   const DecodedRemote& remote, SyncSummary& summary) {
    std::optional<RowId> rowid;
    const Result stored = storeRemote(remote.card, &rowid, summary, remote.path);
    if (!stored || !rowid) return stored;
    const QByteArray hash = contactHash(remote.card.record);
    locals.emplace(*rowid, LocalRow{remote.card.record, hash});
    link.contact = *rowid;
    link.etag = remote.etag;
    link.localHash = hash;
    link.remoteHash = hash;
    ++summary.received;
    return relink(index, link);
}

Result SyncEngine::keepBoth(LinkIndex& index, CardLink link, LocalRows& locals,
                            const DecodedRemote& remote, SyncSummary& summary) {
    CardLink own = newLink(*link.contact, locals.at(*link.contact));
    const QByteArray remoteHash = contactHash(remote.card.record);
    const ContactRecord marked = markedAsConflict(remote.card.record);
    std::optional<RowId> rowid;
    const Result stored =
        storeRemote(DecodedCard{marked, remote.card.uid}, &rowid, summary, remote.path);
    if (!stored || !rowid) return stored;
    locals.emplace(*rowid, LocalRow{marked, contactHash(marked)});
    link.contact = *rowid;
    link.etag = remote.etag;
    link.localHash = remoteHash;  // differs from the marked row, so it is sent
    link.remoteHash = remoteHash;
    Result result = state_.saveLink(account_, own);
    if (!result) return result;
    index.put(own);
    ++summary.conflicts;
    return relink(index, link);
}

Result SyncEngine::relink(LinkIndex& index, const CardLink& link) {
    index.drop(link.path);
    index.put(link);
    return state_.saveLink(account_, link);
}

Result SyncEngine::applyRemoved(LinkIndex& index, LocalRows& locals, const QString& path,
                                SyncSummary& summary) {
    const std::optional<CardLink> link = index.drop(path);
    if (!link) return Result::success();
    const auto local = link->contact ? locals.find(*link->contact) : locals.end();
    Result result = state_.removeLink(account_, path);
    if (!result || local == locals.end()) return result;
    if (local->second.hash == link->localHash) {
        result = store_.remove(local->first, local->second.record);
        if (result) {
            locals.erase(local);
            ++summary.deletedHere;
        }
        return result;
    }
    // Deleted there, changed here: the change is kept and goes up as a new card.
    CardLink own = newLink(local->first, local->second);
    result = state_.saveLink(account_, own);
    if (result) index.put(own);
    return result;
}

Result SyncEngine::applyNew(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                            std::unordered_multimap<std::string, RowId>& unlinked,
                            SyncSummary& summary) {
    CardLink link;
    link.path = remote.path;
    link.uid = remote.card.uid.isEmpty() ? newUid() : remote.card.uid;
    link.etag = remote.etag;
    link.remoteHash = contactHash(remote.card.record);
    const auto equal = unlinked.find(link.remoteHash.toStdString());
    if (equal != unlinked.end()) {
        // The first sync with a book that already holds this contact: link, not duplicate.
        const RowId rowid = equal->second;
        unlinked.erase(equal);
        const QString pendingPath = index.pathOfContact.value(rowid);
        if (!pendingPath.isEmpty()) {
            Result result = state_.removeLink(account_, pendingPath);
            if (!result) return result;
            index.drop(pendingPath);
        }
        link.contact = rowid;
        link.localHash = locals.at(rowid).hash;
        ++summary.linked;
    } else {
        std::optional<RowId> rowid;
        const Result stored = storeRemote(remote.card, &rowid, summary, remote.path);
        if (!stored || !rowid) return stored;
        locals.emplace(*rowid, LocalRow{remote.card.record, link.remoteHash});
        link.contact = *rowid;
        link.localHash = link.remoteHash;
        ++summary.received;
    }
    index.put(link);
    return state_.saveLink(account_, link);
}

Result SyncEngine::up(SyncSummary& summary, bool* sentAnything) {
    *sentAnything = false;
    std::vector<Upload> work;
    if (Result planned = planUploads(&work); !planned) return planned;
    bool conflicted = false;
    for (size_t first = 0; first < work.size(); first += kBatchSize) {
        report(QStringLiteral("上傳 %1 / %2").arg(first).arg(work.size()));
        const std::vector<Upload> batch(
            work.begin() + static_cast<std::ptrdiff_t>(first),
            work.begin() + static_cast<std::ptrdiff_t>(std::min(work.size(), first + kBatchSize)));
        Result result = sendBatch(batch, summary, &conflicted);
        markPhase(phases_, QStringLiteral("upload"));
        if (!result) return result;
    }
    *sentAnything = !work.empty() || conflicted;
    return Result::success();
}

Result SyncEngine::planUploads(std::vector<Upload>* work) {
    data::WriteTransaction transaction(store_.database());
    Result result = transaction.begin();
    bool settled = false;
    if (result) result = settledSinceLastPlan(&settled);
    if (!result || settled) return result;  // nothing written: the transaction rolls back
    result = listUploads(work);
    if (result && work->empty()) result = recordSettled();
    if (result) result = transaction.commit();
    markPhase(phases_, QStringLiteral("upload plan"));
    return result;
}

Result SyncEngine::settledSinceLastPlan(bool* settled) const {
    *settled = false;
    const std::optional<data::FileStamp>& now = store_.database().writeStartStamp();
    if (!now || !now->rollbackJournal) return Result::success();
    std::optional<data::FileStamp> stamp;
    const Result result = state_.loadSettled(account_, &stamp);
    *settled = result && stamp && stamp->changeCounter == now->changeCounter &&
               stamp->schemaCookie == now->schemaCookie;
    if (*settled) markPhase(phases_, QStringLiteral("settled check"));
    return result;
}

Result SyncEngine::recordSettled() {
    const std::optional<data::FileStamp>& start = store_.database().writeStartStamp();
    if (!start || !start->rollbackJournal) return Result::success();
    // This commit moves the counter once, as SQLite does for every write transaction in
    // rollback-journal mode, and changes no schema.
    data::FileStamp after = *start;
    ++after.changeCounter;
    after.schemaCookie =
        static_cast<std::uint32_t>(store_.database().queryInt64("PRAGMA schema_version", 0));
    return state_.saveSettled(account_, after);
}

Result SyncEngine::listUploads(std::vector<Upload>* work) {
    LocalRows locals;
    std::vector<CardLink> links;
    Result result = scanLocal(&locals);
    markPhase(phases_, QStringLiteral("local scan"));
    if (result) result = state_.loadLinks(account_, &links);
    markPhase(phases_, QStringLiteral("plan links"));
    if (!result) return result;
    LinkIndex index(std::move(links));
    result = nameNewCards(index, locals);
    if (!result) return result;
    for (const CardLink& link : std::as_const(index.byPath)) {
        const auto local = link.contact ? locals.find(*link.contact) : locals.end();
        if (local == locals.end()) {
            // Without an etag, the next listing tells whether the card is there and which
            // version it is; only then does a delete go up.
            if (!link.etag.isEmpty()) work->push_back({link, {}, true});
        } else if (link.etag.isEmpty() || local->second.hash != link.localHash) {
            work->push_back(uploadOf(link, local->second));
        }
    }
    return Result::success();
}

Result SyncEngine::nameNewCards(LinkIndex& index, const LocalRows& locals) {
    for (const auto& [rowid, row] : locals) {
        if (index.pathOfContact.contains(rowid)) continue;
        CardLink link = newLink(rowid, row);
        const Result saved = state_.saveLink(account_, link);
        if (!saved) return saved;
        index.put(std::move(link));
    }
    return Result::success();
}

SyncEngine::Upload SyncEngine::uploadOf(const CardLink& link, const LocalRow& row) const {
    Upload upload{link, format_.encode(row.record, link.uid), false};
    upload.link.localHash = row.hash;
    const auto decoded = format_.decode(upload.data, nullptr);
    upload.link.remoteHash = decoded ? contactHash(decoded->record) : QByteArray();
    return upload;
}

Result SyncEngine::sendBatch(const std::vector<Upload>& batch, SyncSummary& summary,
                             bool* conflicted) {
    QList<CardUpload> uploads;
    QList<CardVersion> removals;
    for (const Upload& item : batch) {
        if (item.remove) {
            removals.append({item.link.path, item.link.etag});
        } else {
            uploads.append({item.link.path, item.data, item.link.etag});
        }
    }
    const QList<UploadOutcome> sent = remote_.upload(uploads);
    const QList<DavOutcome> deleted = remote_.remove(removals);
    stage(Stage::BatchSent);
    data::WriteTransaction transaction(store_.database());
    Result result = transaction.begin();
    QString failure;
    if (result) result = recordAnswers(batch, sent, deleted, summary, conflicted, &failure);
    if (result) result = transaction.commit();
    if (!result) return result;
    return failure.isEmpty() ? Result::success() : Result::failure(failure);
}

Result SyncEngine::recordAnswers(const std::vector<Upload>& batch, const QList<UploadOutcome>& sent,
                                 const QList<DavOutcome>& deleted, SyncSummary& summary,
                                 bool* conflicted, QString* failure) {
    Result result = Result::success();
    qsizetype nextSent = 0;
    qsizetype nextDeleted = 0;
    for (const Upload& item : batch) {
        if (!result) break;
        const DavOutcome& outcome = item.remove ? deleted[nextDeleted++] : sent[nextSent].outcome;
        if (outcome.kind == DavOutcome::Kind::Conflict) {
            *conflicted = true;  // changed there meanwhile: the next report settles it
        } else if (outcome.kind == DavOutcome::Kind::Failed ||
                   (!item.remove && outcome.kind == DavOutcome::Kind::Gone)) {
            if (failure->isEmpty()) *failure = outcome.message;
        } else if (item.remove) {
            result = state_.removeLink(account_, item.link.path);
            ++summary.deletedThere;
        } else {
            CardLink link = item.link;
            link.etag = sent[nextSent].etag;
            result = state_.saveLink(account_, link);
            ++summary.sent;
        }
        if (!item.remove) ++nextSent;
    }
    return result;
}

}  // namespace corvilo::sync
