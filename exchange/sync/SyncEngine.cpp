#include "SyncEngine.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>

#include "ContactHash.h"
#include "ControlCharacters.h"
#include "DeferredSearchIndexes.h"
#include "LargeWriteCache.h"
#include "ParallelRanges.h"
#include "SqliteDatabase.h"
#include "WriteTransaction.h"

namespace corvilo::sync {

using data::ContactRecord;
using data::RowId;
using platform::Result;

// The links of the account, by card path and by contact, as they change during a pass.
struct SyncEngine::LinkIndex {
    // The two maps must be changed together, through put() and drop(), or a contact could seem to
    // be without a card and be given a second one.
    QHash<QString, CardLink> byPath;
    QHash<RowId, QString> pathOfContact;

    explicit LinkIndex(std::vector<CardLink> links) {
        for (CardLink& link : links) put(std::move(link));
    }
    // A link already stored under the path is replaced, but the entry of its former contact is not
    // cleared; relink() therefore drops the old link first.
    void put(CardLink link) {
        if (link.contact) pathOfContact.insert(*link.contact, link.path);
        // Copied because the link itself is moved away in the statement that uses the path as key.
        const QString path = link.path;
        byPath.emplace(path, std::move(link));
    }
    // Removes the link of `path` and returns it, if there was one.
    std::optional<CardLink> drop(const QString& path) {
        const auto found = byPath.find(path);
        if (found == byPath.end()) return std::nullopt;
        CardLink link = std::move(*found);
        byPath.erase(found);
        // The contact may have been given another card meanwhile, as keepBoth() does before it
        // relinks the old path. Its newer entry must then stay.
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
    ContactRecord record;
    // A card on the server that this file never kept (linked before cards were kept): it
    // is read first, and the edit made to it.
    bool unkept = false;
};

namespace {

QString newUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// For messages to the user: the first of the two names that is filled in, or a placeholder.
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

// A server may name a card more than once: it is one card, as its last entry has it, and
// one named as changed is not also taken as removed.
void oneEntryPerCard(RemoteChanges& changes) {
    QHash<QString, qsizetype> entryOf;
    QList<CardVersion> changed;
    for (const CardVersion& version : std::as_const(changes.changed)) {
        const auto entry = entryOf.constFind(version.path);
        if (entry == entryOf.cend()) {
            entryOf.insert(version.path, changed.size());
            changed.append(version);
        } else {
            changed[*entry] = version;
        }
    }
    QStringList removed;
    QSet<QString> seen;
    for (const QString& path : std::as_const(changes.removed)) {
        if (entryOf.contains(path) || seen.contains(path)) continue;
        seen.insert(path);
        removed.append(path);
    }
    changes.changed = std::move(changed);
    changes.removed = std::move(removed);
}

// The links of cards we wrote and the server had not listed yet: those it names now, marked
// listed, and those it still does not name. Every report or listing names the writes made
// since the token it answers for, taken before them; a card it leaves out (and does not
// report removed) was not kept.
void sortUnlisted(const RemoteChanges& changes, std::vector<CardLink>& links,
                  SyncEngine::Unlisted* unlisted) {
    const auto notListed = [](const CardLink& link) { return !link.listed; };
    if (std::none_of(links.cbegin(), links.cend(), notListed)) return;
    QHash<QString, QByteArray> reported;
    for (const CardVersion& version : changes.changed) reported.insert(version.path, version.etag);
    const QSet<QString> removed(changes.removed.cbegin(), changes.removed.cend());
    for (CardLink& link : links) {
        if (link.listed || removed.contains(link.path)) continue;
        const auto named = reported.constFind(link.path);
        if (named != reported.cend()) {
            link.listed = true;
            // Listed as we wrote it, the write held; another version is read, and settled
            // against the card before ours.
            if (!named->isEmpty() && *named == link.etag) link.priorCard.clear();
            unlisted->confirmed.push_back(link);
        } else if (!link.etag.isEmpty()) {
            unlisted->unheld.push_back(link);
        }
    }
}

// The changed cards whose version we do not have.
QStringList outdatedCards(const RemoteChanges& changes, const std::vector<CardLink>& links) {
    QHash<QString, QByteArray> knownEtags;
    for (const CardLink& link : links) knownEtags.insert(link.path, link.etag);
    QStringList outdated;
    for (const CardVersion& version : changes.changed) {
        const auto known = knownEtags.constFind(version.path);
        // An empty etag never counts as known, so a card whose upload was not confirmed is read
        // again. With "a1" stored, a report of "a1" is skipped and "a2" is fetched; this is how
        // our own uploads come back without a download.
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
            // Listed as changed so that applyRemote() counts the path as reported by the server.
            changes.changed.append({path, *found});
        }
    }
}

// The server's version of a contact changed on both sides, marked so the user finds it.
ContactRecord markedAsConflict(ContactRecord record) {
    const QString mark =
        QStringLiteral("【同步衝突】這是伺服器上的版本；本機修改的版本另存為一筆。");
    QString remark = record[data::kRemark].isEmpty() ? mark : mark + u'\n' + record[data::kRemark];
    // If the mark would push the remark over the column's limit, it is left out and the user's
    // text is not cut. The record then equals the server's version and keepBoth() has nothing to
    // send back for it.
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
      state_(store.database()),
      kept_(store.database()) {}

// The hook is optional. It is called at the two points where the server and the data file are out
// of step: changes fetched but not yet written, and a batch sent but its answers not yet recorded.
void SyncEngine::stage(Stage which) const {
    if (stageHook_) stageHook_(which);
}

void SyncEngine::report(const QString& what) const {
    if (progress_) progress_(what);
}

// Each step runs only if the one before succeeded; without the commit, the transaction rolls back
// and the account's state stays as it was.
Result SyncEngine::forget(data::ContactStore& store, const QString& account) {
    data::WriteTransaction transaction(store.database());
    Result result = transaction.begin();
    if (result) result = SyncStateTable(store.database()).forgetAccount(account);
    if (result) result = transaction.commit();
    return result;
}

QByteArray SyncEngine::cardFor(RowId contact, const ContactRecord& record, const QString& uid,
                               bool* kept) const {
    std::optional<QByteArray> card;
    *kept = format_.patch && kept_.load(contact, &card) && card;
    return *kept ? format_.patch(*card, record, uid) : format_.encode(record, uid);
}

CardLink SyncEngine::newLink(RowId contact, const LocalRow& row) const {
    CardLink link;
    link.uid = newUid();
    link.path = remote_.pathFor(link.uid + QStringLiteral(".vcf"));
    link.contact = contact;
    // As if already agreed: the card that will be sent is this version. Which card that is
    // the server tells once it lists the card.
    link.localHash = row.hash;
    return link;
}

Result SyncEngine::prepare() {
    data::WriteTransaction transaction(store_.database());
    Result result = transaction.begin();
    if (result) result = state_.ensureSchema();
    if (result) result = kept_.ensureSchema();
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
        if (result) result = state_.markAllChanged(account_);
    }
    if (result) result = transaction.commit();
    markPhase(phases_, QStringLiteral("state read"));
    return result;
}

Result SyncEngine::scanLocal(LocalRows* rows) const {
    rows->clear();
    return store_.readAll([rows](RowId rowid, const ContactRecord& record) {
        // The record is kept beside its hash because the store's update() and remove() are given
        // the old content along with the row.
        rows->emplace(rowid, LocalRow{record, contactHash(record)});
        return true;
    });
}

Result SyncEngine::run(SyncSummary* summary) {
    *summary = SyncSummary();
    Result result = prepare();
    if (result) result = down(*summary);
    // A round sends what waits here. A write the server refused because the card changed
    // there meanwhile is read back at once, settled, and what that leaves goes up in the
    // next round, so that a run that ends well ends in step; one taken without its etag
    // is read back for it.
    for (int round = 0; result; ++round) {
        Answers answers;
        result = up(*summary, &answers);
        if (!result || (!answers.refused && !answers.unversioned)) break;
        if (answers.refused && round == kRounds) {
            return Result::failure(QStringLiteral(
                "伺服器上的名片在同步期間一再被別處修改，還有變更沒有送出；請稍後再同步一次。"));
        }
        result = down(*summary);
        if (!answers.refused) break;
    }
    return result;
}

QStringList SyncEngine::unsureRemovals(const RemoteChanges& changes,
                                       const std::vector<CardLink>& links) {
    if (changes.complete) return {};  // a full listing names every card the server has
    QSet<QString> mentioned(changes.removed.cbegin(), changes.removed.cend());
    for (const CardVersion& version : changes.changed) mentioned.insert(version.path);
    QStringList unsure;
    for (const CardLink& link : links) {
        // All three must hold: the contact is gone here, the version is unknown, and the report
        // says nothing about the card. A card that the report does mention is settled by that.
        if (!link.contact && link.etag.isEmpty() && !mentioned.contains(link.path))
            unsure.append(link.path);
    }
    return unsure;
}

// The cards of a fetch, read as the answers bring them, on threads of their own while the
// next answers are on their way; those not handed on yet are read once the fetch is done.
class SyncEngine::CardReader {
public:
    CardReader(const SyncEngine& engine, const QList<RemoteCard>& fetched)
        : engine_(engine), fetched_(fetched) {
        pool_.setMaxThreadCount(kDecodeThreads);
    }
    ~CardReader() { pool_.waitForDone(); }
    CardReader(const CardReader&) = delete;
    CardReader& operator=(const CardReader&) = delete;

    // On the fetching thread, once cards joined the list: they go to a thread.
    void added() {
        Part* part = takeNew();
        if (part) {
            pool_.start([this, part] { read(*part, 0, static_cast<size_t>(part->cards.size())); });
        }
    }

    // Every card of the fetch read, in the order they came, a card named twice once; those
    // that cannot be read are named in the summary.
    std::vector<DecodedRemote> finish(SyncSummary& summary) {
        pool_.waitForDone();
        if (Part* rest = takeNew()) {
            forEachRange(static_cast<size_t>(rest->cards.size()), kDecodesPerThread, kDecodeThreads,
                         [this, rest](size_t begin, size_t end) { read(*rest, begin, end); });
        }
        std::vector<DecodedRemote> cards;
        cards.reserve(static_cast<size_t>(fetched_.size()));
        QSet<QString> taken;
        for (const std::unique_ptr<Part>& part : parts_) {
            for (size_t i = 0; i < part->read.size(); ++i) {
                const QString& path = part->cards.at(static_cast<qsizetype>(i)).path;
                if (taken.contains(path)) continue;  // named twice in the answer
                taken.insert(path);
                if (part->read[i]) {
                    cards.push_back(std::move(*part->read[i]));
                } else {
                    summary.problems.append(QStringLiteral("伺服器上的名片 %1 無法讀取：%2")
                                                .arg(path, part->problems[i]));
                }
            }
        }
        parts_.clear();
        return cards;
    }

private:
    struct Part {
        QList<RemoteCard> cards;  // a copy: the fetch's list grows meanwhile
        std::vector<std::optional<DecodedRemote>> read;
        std::vector<QString> problems;
    };

    // The cards that joined since the last part, as a part of their own; null for none.
    Part* takeNew() {
        const qsizetype from = handedOn_;
        if (fetched_.size() == from) return nullptr;
        handedOn_ = fetched_.size();
        auto part = std::make_unique<Part>();
        part->cards = fetched_.mid(from);
        part->read.resize(static_cast<size_t>(part->cards.size()));
        part->problems.resize(static_cast<size_t>(part->cards.size()));
        parts_.push_back(std::move(part));
        return parts_.back().get();
    }

    void read(Part& part, size_t begin, size_t end) const {
        for (size_t i = begin; i < end; ++i) {
            // at(), not []: the part's list may share its data with the fetch's, and a
            // detach on several threads at once frees what the others read.
            part.read[i] =
                engine_.readFetched(part.cards.at(static_cast<qsizetype>(i)), &part.problems[i]);
        }
    }

    const SyncEngine& engine_;
    const QList<RemoteCard>& fetched_;
    qsizetype handedOn_ = 0;
    std::vector<std::unique_ptr<Part>> parts_;
    QThreadPool pool_;  // last: its threads end before the parts they write go
};

Result SyncEngine::fetchChanged(RemoteChanges& changes, std::vector<DecodedRemote>* cards,
                                Unlisted* unlisted, SyncSummary& summary) {
    // With no card changed there, only the links that may ask for a card matter: those of
    // contacts deleted here whose card's version is not known.
    std::vector<CardLink> links;
    const Result loaded = changes.changed.isEmpty() ? state_.loadUnsureLinks(account_, &links)
                                                    : state_.loadLinks(account_, &links);
    if (!loaded) return loaded;
    markPhase(phases_, QStringLiteral("report links"));
    sortUnlisted(changes, links, unlisted);
    QStringList wanted = outdatedCards(changes, links);
    // A contact deleted here whose card's version we never learnt: its card is read first,
    // so that a delete goes up only if it is still the version both sides agreed on.
    const QStringList unsure = unsureRemovals(changes, links);
    wanted += unsure;
    // Writes a listing left out are read too: a server whose listings lag behind its store
    // still hands them over.
    for (const CardLink& link : unlisted->unheld) wanted.append(link.path);
    if (!wanted.isEmpty()) report(QStringLiteral("下載 %1 張名片").arg(wanted.size()));
    QList<RemoteCard> fetched;
    CardReader reader(*this, fetched);
    const DavOutcome outcome =
        remote_.fetchAsTheyCome(wanted, &fetched, [&reader] { reader.added(); });
    markPhase(phases_, QStringLiteral("cards fetched"));
    *cards = reader.finish(summary);
    markPhase(phases_, QStringLiteral("cards decoded"));
    keepListedLate(cards, unlisted);
    if (!outcome.ok()) {
        const Result kept = keepFetched(*cards, summary);
        return Result::failure(kept ? outcome.message : outcome.message + u'\n' + kept.error());
    }
    if (!unsure.isEmpty()) settleUnsure(unsure, fetched, changes);
    nameUnkeptReadBacks(unlisted->confirmed, fetched, summary);
    return Result::success();
}

void SyncEngine::keepListedLate(std::vector<DecodedRemote>* cards, Unlisted* unlisted) {
    if (unlisted->unheld.empty()) return;
    QHash<QString, QByteArray> written;
    for (const CardLink& link : unlisted->unheld) written.insert(link.path, link.etag);
    QSet<QString> held;
    // Our write, as the server answered it: the link waits as it is for a listing. Another
    // version there is a change made elsewhere, taken as one.
    const auto ours = [&written, &held](const DecodedRemote& remote) {
        const auto found = written.constFind(remote.path);
        if (found == written.cend()) return false;
        held.insert(remote.path);
        return *found == remote.etag;
    };
    cards->erase(std::remove_if(cards->begin(), cards->end(), ours), cards->end());
    std::vector<CardLink>& unheld = unlisted->unheld;
    unheld.erase(std::remove_if(unheld.begin(), unheld.end(),
                                [&held](const CardLink& link) { return held.contains(link.path); }),
                 unheld.end());
}

void SyncEngine::nameUnkeptReadBacks(const std::vector<CardLink>& confirmed,
                                     const QList<RemoteCard>& fetched, SyncSummary& summary) {
    QSet<QString> present;
    for (const RemoteCard& card : fetched) present.insert(card.path);
    // A write answered without its etag is read back at once; not there, it was not kept.
    // Its link, without an etag, sends it again as new, and a listing's silence never
    // deletes it here.
    const auto count =
        std::count_if(confirmed.cbegin(), confirmed.cend(), [&present](const CardLink& link) {
            return link.etag.isEmpty() && link.contact && !present.contains(link.path);
        });
    if (count == 0) return;
    summary.problems.append(
        QStringLiteral("伺服器沒有保存剛上傳的 %1 張名片（它回答已收下，讀回時卻沒有）；"
                       "它們留在本機，下次同步會重新上傳。")
            .arg(count));
}

Result SyncEngine::keepFetched(std::vector<DecodedRemote>& cards, SyncSummary& summary) {
    if (cards.empty()) return Result::success();
    // Only these cards, as changed there: nothing is deleted on what was not fetched.
    RemoteChanges partial;
    for (const DecodedRemote& remote : cards) partial.changed.append({remote.path, remote.etag});
    data::WriteTransaction transaction(store_.database());
    Result result = transaction.begin();
    if (result) result = applyRemote(partial, cards, summary);
    if (result) result = transaction.commit();
    return result;
}

std::optional<SyncEngine::DecodedRemote> SyncEngine::readFetched(const RemoteCard& remote,
                                                                 QString* problem) const {
    *problem = remote.problem;
    std::optional<DecodedCard> decoded;
    if (problem->isEmpty() && exchange::holdsControlCharacter(remote.data)) {
        *problem = QStringLiteral("名片含有控制字元，這裡不收下它。");
    }
    if (problem->isEmpty()) decoded = format_.decode(remote.data, problem);
    if (!decoded) return std::nullopt;
    // The format's reading already split the card's lines: its digest costs no second pass.
    QByteArray hash = decoded->digest.isEmpty() ? cardHash(remote.data) : decoded->digest;
    QByteArray recordHash = contactHash(decoded->record);
    return DecodedRemote{remote.path, remote.etag,     std::move(*decoded),
                         remote.data, std::move(hash), std::move(recordHash)};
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
    oneEntryPerCard(changes);
    readWritesBack(changes);
    std::vector<DecodedRemote> cards;
    Unlisted unlisted;
    const Result result = fetchChanged(changes, &cards, &unlisted, summary);
    if (!result) return result;
    stage(Stage::ChangesFetched);
    return keepChanges(changes, cards, unlisted, summary);
}

void SyncEngine::readWritesBack(RemoteChanges& changes) {
    if (readBack_.isEmpty()) return;
    const QSet<QString> named = changedPaths(changes);
    for (const QString& path : std::as_const(readBack_)) {
        if (!named.contains(path)) changes.changed.append({path, QByteArray()});
    }
    readBack_.clear();
}

Result SyncEngine::keepChanges(const RemoteChanges& changes, std::vector<DecodedRemote>& cards,
                               const Unlisted& unlisted, SyncSummary& summary) {
    // Nothing new there (the usual case, and our own uploads coming back): no contact to
    // read or write, at most a new token and the cards it lists to keep.
    const bool nothingToApply = !changes.complete && cards.empty() && changes.removed.isEmpty();
    if (nothingToApply && unlisted.confirmed.empty() && unlisted.unheld.empty() &&
        changes.syncToken == syncToken_) {
        return Result::success();
    }
    data::WriteTransaction transaction(store_.database());
    data::LargeWriteCache cache(store_.database());
    Result result = transaction.begin();
    for (const CardLink& link : unlisted.confirmed) {
        if (result) result = state_.saveLink(account_, link);
    }
    if (result) result = settleUnheld(unlisted.unheld, summary);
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
    const QStringList removed = removedCards(changes, index, reported);
    result = holdMassDelete(removed, index, locals, summary);
    // Cards we know first: an interrupted upload of ours that did land is found here.
    std::vector<const DecodedRemote*> unknown;
    if (result) result = applyKnown(index, locals, cards, &unknown, summary);
    for (const QString& path : removed) {
        if (result) result = applyRemoved(index, locals, path, summary);
    }
    if (!result) return result;
    std::unordered_multimap<std::string, RowId> unlinked =
        unlinkedContacts(index, locals, reported);
    return applyNewCards(index, locals, unknown, unlinked, summary);
}

Result SyncEngine::applyKnown(LinkIndex& index, LocalRows& locals,
                              const std::vector<DecodedRemote>& cards,
                              std::vector<const DecodedRemote*>* unknown, SyncSummary& summary) {
    for (const DecodedRemote& remote : cards) {
        if (!index.byPath.contains(remote.path)) {
            unknown->push_back(&remote);
            continue;
        }
        bool settled = false;
        Result result = settleUnconfirmed(index, locals, remote, &settled, summary);
        if (result && !settled) result = applyLinked(index, locals, remote, summary);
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
            // its way up (no etag yet, its contact here). One we wrote and the server never
            // listed was settled before (sent again): silence is no delete.
            const bool mayBeOnItsWay = link.etag.isEmpty() && link.contact;
            if (!mayBeOnItsWay && link.listed && !reported.contains(link.path))
                removed.append(link.path);
        }
    }
    return removed;
}

Result SyncEngine::holdMassDelete(const QStringList& removed, const LinkIndex& index,
                                  const LocalRows& locals, SyncSummary& summary) const {
    if (allowMassDelete_) return Result::success();
    qsizetype deletes = 0;
    for (const QString& path : removed) {
        const auto link = index.byPath.constFind(path);
        if (link == index.byPath.cend() || !link->contact) continue;
        const auto local = locals.find(*link->contact);
        // One changed here is kept, not deleted.
        if (local != locals.end() && local->second.hash == link->localHash) ++deletes;
    }
    if (deletes == 0) return Result::success();
    qsizetype linked = 0;
    for (auto link = index.pathOfContact.cbegin(); link != index.pathOfContact.cend(); ++link) {
        if (locals.count(link.key()) != 0) ++linked;
    }
    const bool all = deletes >= linked;
    if (!all && (deletes * 2 <= linked || deletes < kMassDeleteFloor)) return Result::success();
    summary.heldDeletes = static_cast<int>(deletes);
    const QString what =
        all ? QStringLiteral(
                  "伺服器上已沒有與這本通訊錄連結的全部 %1 位聯絡人的名片，照做會在"
                  "本機刪除它們。")
                  .arg(deletes)
            : QStringLiteral(
                  "伺服器上已沒有 %1 位聯絡人的名片，照做會在本機刪除與這本通訊錄連結"
                  "的 %2 位聯絡人中的一半以上。")
                  .arg(deletes)
                  .arg(linked);
    return Result::failure(what + QStringLiteral("伺服器上的通訊錄可能被清空或換掉了，所以這次同步"
                                                 "沒有刪除、也沒有改動任何聯絡人。"));
}

Result SyncEngine::settleUnheld(const std::vector<CardLink>& unheld, SyncSummary& summary) {
    int again = 0;
    for (CardLink link : unheld) {
        Result result = Result::success();
        if (link.contact) {
            link.etag.clear();  // sent as a new card, on the condition that there is none
            link.listed = true;
            result = state_.saveLink(account_, link);
            // An edit finds the card as it was before it, and is named when that is read.
            if (link.priorCard.isEmpty()) ++again;
        } else {
            result = state_.removeLink(account_, link.path);  // deleted here meanwhile
        }
        if (!result) return result;
    }
    if (again > 0) {
        summary.problems.append(
            QStringLiteral("伺服器沒有保存先前上傳的 %1 張名片（它回答已收下，之後卻沒有列出）；"
                           "它們留在本機，這次重新上傳。")
                .arg(again));
    }
    return Result::success();
}

// Contacts that a new card may be matched to, by the hash of their content: those without a link,
// and those whose card has no etag and was not reported. Equal contacts have an entry each, so two
// identical ones can be matched to two cards.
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

bool SyncEngine::fitsHere(const ContactRecord& record, const QString& path, SyncSummary& summary) {
    const auto column = data::ContactStore::firstColumnOverLimit(record);
    if (!column) return true;
    // The data file cannot hold it; the card stays on the server as it is.
    summary.problems.append(QStringLiteral("伺服器上的聯絡人「%1」（%2）的欄位 %3 太長，無法存入。")
                                .arg(contactName(record), path,
                                     data::kColumnNames[static_cast<size_t>(*column)].toString()));
    return false;
}

Result SyncEngine::storeRemote(const DecodedCard& card, const QByteArray& data,
                               std::optional<RowId>* rowid, SyncSummary& summary,
                               const QString& path) {
    rowid->reset();
    if (!fitsHere(card.record, path, summary)) return Result::success();
    RowId stored = 0;
    Result result = store_.insert(card.record, &stored);
    if (result) result = kept_.save(stored, data);
    if (result) *rowid = stored;
    return result;
}

Result SyncEngine::applyLinked(LinkIndex& index, LocalRows& locals, const DecodedRemote& remote,
                               SyncSummary& summary) {
    CardLink link = index.byPath.value(remote.path);
    LocalRow* local = nullptr;
    if (link.contact) {
        const auto found = locals.find(*link.contact);
        if (found != locals.end()) local = &found->second;
    }
    // A change anywhere in the card is a change: PHOTO, ORG or any other property.
    const bool changedThere = remote.hash != link.remoteHash;
    // Our own upload that the server took before we learnt its etag is the card agreed on.
    const bool ownUpload = link.etag.isEmpty() && local;
    Result result = Result::success();
    if (!changedThere) {
        link.etag = remote.etag;  // a new etag, the same card: our change still goes up
    } else if (!local) {
        return keepDeletedHere(index, link, locals, remote, summary);  // the change is kept
    } else if (ownUpload) {
        link.etag = remote.etag;
        link.remoteHash = remote.hash;
        result = kept_.save(*link.contact, remote.data);
    } else if (local->hash == link.localHash || local->record == remote.card.record) {
        result = takeRemote(link, *local, remote, summary);
    } else {
        bool merged = false;
        result = mergeLinked(link, *local, remote, &merged);
        if (result && !merged) return keepBoth(index, link, locals, remote, summary);
    }
    if (!result) return result;
    return relink(index, link);
}

Result SyncEngine::takeRemote(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                              SyncSummary& summary) {
    if (local.record != remote.card.record) {
        const Result written = store_.update(*link.contact, local.record, remote.card.record);
        if (!written) return written;
        local = LocalRow{remote.card.record, remote.recordHash};
        ++summary.received;
    }
    link.etag = remote.etag;
    link.localHash = local.hash;
    link.remoteHash = remote.hash;
    return kept_.save(*link.contact, remote.data);
}

Result SyncEngine::mergeLinked(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                               bool* merged) {
    *merged = false;
    std::optional<QByteArray> agreed;
    Result result = kept_.load(*link.contact, &agreed);
    if (!result || !agreed) return result;
    return mergeOnto(link, local, remote, *agreed, merged);
}

Result SyncEngine::mergeOnto(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                             const QByteArray& agreed, bool* merged) {
    *merged = false;
    if (!format_.rebase) return Result::success();
    const std::optional<QByteArray> card =
        format_.rebase(agreed, local.record, remote.data, link.uid);
    const std::optional<DecodedCard> decoded = card ? format_.decode(*card, nullptr) : std::nullopt;
    if (!decoded) return Result::success();
    // The server's card is the one agreed on now; the edits made here go up on it, as the
    // stored contact differs from what that card shows.
    const ContactRecord& mergedRecord = decoded->record;
    if (mergedRecord != local.record) {
        const Result result = store_.update(*link.contact, local.record, mergedRecord);
        if (!result) return result;
        local = LocalRow{mergedRecord, contactHash(mergedRecord)};
    }
    *merged = true;
    return agreeOn(link, remote);
}

Result SyncEngine::agreeOn(CardLink& link, const DecodedRemote& remote) {
    link.etag = remote.etag;
    link.localHash = remote.recordHash;
    link.remoteHash = remote.hash;
    return kept_.save(*link.contact, remote.data);
}

Result SyncEngine::missesOurWrite(const CardLink& link, const DecodedRemote& remote,
                                  bool* misses) const {
    *misses = false;
    std::optional<QByteArray> sent;
    const Result result = kept_.load(*link.contact, &sent);
    if (!result || !sent) return result;
    const std::optional<DecodedCard> before = format_.decode(link.priorCard, nullptr);
    const std::optional<DecodedCard> ours = format_.decode(*sent, nullptr);
    if (!before || !ours) return result;
    for (int field = 0; field < data::kColumnCount; ++field) {
        const QString& written = ours->record[field];
        if (written != before->record[field] && remote.card.record[field] != written) {
            *misses = true;
            break;
        }
    }
    return result;
}

Result SyncEngine::settleUnconfirmed(LinkIndex& index, LocalRows& locals,
                                     const DecodedRemote& remote, bool* settled,
                                     SyncSummary& summary) {
    *settled = false;
    const auto found = index.byPath.constFind(remote.path);
    if (found == index.byPath.cend() || found->priorCard.isEmpty()) return Result::success();
    CardLink link = *found;
    if (!link.contact || remote.hash == link.remoteHash) return Result::success();
    const auto local = locals.find(*link.contact);
    if (local == locals.end()) return Result::success();  // deleted here: the change is kept
    bool misses = false;
    Result result = missesOurWrite(link, remote, &misses);
    if (!result || !misses) return result;
    *settled = true;
    bool merged = false;
    result = rebaseOnPrior(link, local->second, remote, &merged, summary);
    if (!result) return result;
    if (!merged) return keepBoth(index, link, locals, remote, summary);
    return relink(index, link);
}

Result SyncEngine::rebaseOnPrior(CardLink& link, LocalRow& local, const DecodedRemote& remote,
                                 bool* merged, SyncSummary& summary) {
    *merged = false;
    Result result = Result::success();
    if (cardHash(link.priorCard) == remote.hash) {
        // The server still has the card as it was before our write: the edit goes up on it.
        summary.problems.append(
            QStringLiteral("伺服器沒有保存先前上傳的「%1」的修改（它回答已收下）；"
                           "修改留在本機，會再上傳。")
                .arg(contactName(local.record)));
        *merged = true;
        result = agreeOn(link, remote);
    } else {
        // Changed there too, from the card before our write or from ours.
        result = mergeOnto(link, local, remote, link.priorCard, merged);
    }
    // The plan that sent the edit unmarked the contact: marked again, it is sent again.
    if (result && *merged && local.hash != link.localHash)
        result = state_.setChanged(account_, *link.contact, true);
    return result;
}

Result SyncEngine::keepDeletedHere(LinkIndex& index, CardLink link, LocalRows& locals,
                                   const DecodedRemote& remote, SyncSummary& summary) {
    std::optional<RowId> rowid;
    const Result stored = storeRemote(remote.card, remote.data, &rowid, summary, remote.path);
    if (!stored || !rowid) return stored;
    const QByteArray hash = remote.recordHash;
    locals.emplace(*rowid, LocalRow{remote.card.record, hash});
    link.contact = *rowid;
    link.etag = remote.etag;
    link.localHash = hash;
    link.remoteHash = remote.hash;
    ++summary.received;
    return relink(index, link);
}

Result SyncEngine::keepBoth(LinkIndex& index, CardLink link, LocalRows& locals,
                            const DecodedRemote& remote, SyncSummary& summary) {
    // The local version keeps its own card, under a new UID.
    CardLink own = newLink(*link.contact, locals.at(*link.contact));
    const ContactRecord marked = markedAsConflict(remote.card.record);
    std::optional<RowId> rowid;
    // The server's version keeps its whole card; only the mark is added to it.
    const Result stored = storeRemote(DecodedCard{marked, remote.card.uid, remote.card.digest},
                                      remote.data, &rowid, summary, remote.path);
    if (!stored || !rowid) return stored;
    locals.emplace(*rowid, LocalRow{marked, contactHash(marked)});
    link.contact = *rowid;
    link.etag = remote.etag;
    link.localHash = remote.recordHash;  // differs from the marked row: sent
    link.remoteHash = remote.hash;
    Result result = state_.saveLink(account_, own);
    if (!result) return result;
    index.put(own);
    ++summary.conflicts;
    return relink(index, link);
}

Result SyncEngine::relink(LinkIndex& index, CardLink link) {
    link.listed = true;      // the server named the card just now
    link.priorCard.clear();  // and its version is settled
    index.drop(link.path);
    index.put(link);
    return state_.saveLink(account_, link);
}

Result SyncEngine::applyRemoved(LinkIndex& index, LocalRows& locals, const QString& path,
                                SyncSummary& summary) {
    // No link means that the card was never tied to anything here, or that its removal was already
    // handled.
    const std::optional<CardLink> link = index.drop(path);
    if (!link) return Result::success();
    const auto local = link->contact ? locals.find(*link->contact) : locals.end();
    Result result = state_.removeLink(account_, path);
    // Without a local row the removal is already true on both sides, and dropping the link was all
    // there was to do.
    if (!result || local == locals.end()) return result;
    // An unchanged contact follows its card and is deleted. The comparison is with the row's full
    // hash at the last agreement, so a local edit made since then saves it.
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

Result SyncEngine::applyNewCards(LinkIndex& index, LocalRows& locals,
                                 const std::vector<const DecodedRemote*>& unknown,
                                 std::unordered_multimap<std::string, RowId>& unlinked,
                                 SyncSummary& summary) {
    // Those equal to a contact here are linked to it; the others are stored together, in
    // one statement journal rather than one for each card.
    std::vector<NewCard> toStore;
    std::vector<ContactRecord> records;
    for (const DecodedRemote* remote : unknown) {
        NewCard card{remote, remote->recordHash};
        bool linked = false;
        if (Result result = linkEqual(index, locals, card, unlinked, &linked, summary); !result)
            return result;
        if (linked || !fitsHere(remote->card.record, remote->path, summary)) continue;
        records.push_back(remote->card.record);
        toStore.push_back(std::move(card));
    }
    if (records.empty()) return Result::success();
    std::vector<RowId> rowids;
    Result result = insertNew(records, static_cast<std::int64_t>(locals.size()), &rowids);
    for (size_t i = 0; result && i < toStore.size(); ++i)
        result = linkStored(index, locals, toStore[i], rowids[i], summary);
    return result;
}

Result SyncEngine::insertNew(const std::vector<ContactRecord>& records, std::int64_t storedRows,
                             std::vector<RowId>* rowids) {
    data::WriteTransaction batch(store_.database());
    // A first sync fills the book: its search indexes are built once, after the rows.
    data::DeferredSearchIndexes indexes(store_.database(), storedRows);
    Result result = batch.begin();
    if (result) indexes.willInsert(static_cast<std::int64_t>(records.size()));
    if (result) result = store_.insertMany(batch, records, rowids);
    if (result) result = indexes.restoreAll();
    if (result) result = batch.commit();
    return result;
}

CardLink SyncEngine::linkOfNew(const NewCard& card) {
    CardLink link;
    link.path = card.remote->path;
    link.uid = card.remote->card.uid.isEmpty() ? newUid() : card.remote->card.uid;
    link.etag = card.remote->etag;
    link.remoteHash = card.remote->hash;
    return link;
}

Result SyncEngine::linkEqual(LinkIndex& index, const LocalRows& locals, const NewCard& card,
                             std::unordered_multimap<std::string, RowId>& unlinked, bool* linked,
                             SyncSummary& summary) {
    *linked = false;
    const auto equal = unlinked.find(card.recordHash.toStdString());
    if (equal == unlinked.end()) return Result::success();
    // The first sync with a book that already holds this contact: link, not duplicate.
    const RowId rowid = equal->second;
    unlinked.erase(equal);
    const QString pendingPath = index.pathOfContact.value(rowid);
    if (!pendingPath.isEmpty()) {
        Result result = state_.removeLink(account_, pendingPath);
        if (!result) return result;
        index.drop(pendingPath);
    }
    CardLink link = linkOfNew(card);
    link.contact = rowid;
    link.localHash = locals.at(rowid).hash;
    // The card on the server is the one agreed on from now on, and nothing waits to go up.
    if (Result kept = kept_.save(rowid, card.remote->data); !kept) return kept;
    if (Result agreed = state_.setChanged(account_, rowid, false); !agreed) return agreed;
    ++summary.linked;
    *linked = true;
    index.put(link);
    return state_.saveLink(account_, link);
}

Result SyncEngine::linkStored(LinkIndex& index, LocalRows& locals, const NewCard& card, RowId rowid,
                              SyncSummary& summary) {
    if (Result kept = kept_.save(rowid, card.remote->data); !kept) return kept;
    // Stored as the card shows it: the contact's mark as written here is no change to send.
    if (Result agreed = state_.setChanged(account_, rowid, false); !agreed) return agreed;
    locals.emplace(rowid, LocalRow{card.remote->card.record, card.recordHash});
    CardLink link = linkOfNew(card);
    link.contact = rowid;
    link.localHash = card.recordHash;
    ++summary.received;
    index.put(link);
    return state_.saveLink(account_, link);
}

Result SyncEngine::up(SyncSummary& summary, Answers* answers) {
    *answers = Answers();
    std::vector<Upload> work;
    if (Result planned = planUploads(&work, summary); !planned) return planned;
    if (Result read = readUnkeptCards(work); !read) return read;
    for (size_t first = 0; first < work.size(); first += kBatchSize) {
        report(QStringLiteral("上傳 %1 / %2").arg(first).arg(work.size()));
        const std::vector<Upload> batch(
            work.begin() + static_cast<std::ptrdiff_t>(first),
            work.begin() + static_cast<std::ptrdiff_t>(std::min(work.size(), first + kBatchSize)));
        Result result = sendBatch(batch, summary, answers);
        markPhase(phases_, QStringLiteral("upload answers"));
        if (!result) return result;
    }
    return Result::success();
}

Result SyncEngine::readUnkeptCards(std::vector<Upload>& work) {
    QHash<QString, Upload*> unkept;
    for (Upload& item : work) {
        if (!item.remove && item.unkept) unkept.insert(item.link.path, &item);
    }
    if (unkept.isEmpty()) return Result::success();
    QList<RemoteCard> cards;
    const DavOutcome outcome = remote_.fetch(unkept.keys(), &cards);
    if (!outcome.ok()) return Result::failure(outcome.message);
    for (const RemoteCard& card : std::as_const(cards)) {
        Upload* item = unkept.value(card.path);
        if (!item || !card.problem.isEmpty()) continue;
        // The card as the server holds it, with only the edited fields' properties
        // rewritten; one that the format cannot read or that holds a control character
        // goes as the nine fields make it.
        const QByteArray data = format_.patch(card.data, item->record, item->link.uid);
        if (exchange::holdsControlCharacter(data)) continue;
        item->data = data;
        item->link.remoteHash = cardHash(data);
    }
    markPhase(phases_, QStringLiteral("unkept cards read"));
    return Result::success();
}

Result SyncEngine::planUploads(std::vector<Upload>* work, SyncSummary& summary) {
    data::WriteTransaction transaction(store_.database());
    Result result = transaction.begin();
    bool settled = false;
    if (result) result = settledSinceLastPlan(&settled);
    if (!result || settled) return result;  // nothing written: the transaction rolls back
    const qsizetype problemsBefore = summary.problems.size();
    result = listUploads(work, summary);
    // A contact left out is named again by every sync until it is mended.
    if (result && work->empty() && summary.problems.size() == problemsBefore) {
        result = recordSettled();
    }
    if (result) result = transaction.commit();
    markPhase(phases_, QStringLiteral("upload plan"));
    return result;
}

// Any commit to the data file moves its change counter, so an unchanged counter means that no
// contact and no link has changed since the last empty plan. If that plan recorded 42 and the file
// still says 42, there is nothing to send; at 43 the contacts are scanned again.
Result SyncEngine::settledSinceLastPlan(bool* settled) const {
    *settled = false;
    const std::optional<data::FileStamp>& now = store_.database().writeStartStamp();
    // In write-ahead-log mode SQLite need not move the counter for each transaction, so it proves
    // nothing there and the full scan is done.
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
    // The stamp must match the file as it will be after this commit, since storing it is itself a
    // write. Starting at 41, it stores 42, which is what the next plan will read.
    ++after.changeCounter;
    after.schemaCookie =
        static_cast<std::uint32_t>(store_.database().queryInt64("PRAGMA schema_version", 0));
    return state_.saveSettled(account_, after);
}

Result SyncEngine::listUploads(std::vector<Upload>* work, SyncSummary& summary) {
    LocalScan scan;
    std::vector<CardLink> links;
    Result result = scanChanged(&scan);
    markPhase(phases_, QStringLiteral("local scan"));
    if (result) {
        result = scan.complete ? state_.loadLinks(account_, &links)
                               : state_.loadPlanLinks(account_, &links);
    }
    markPhase(phases_, QStringLiteral("plan links"));
    if (!result) return result;
    LinkIndex index(std::move(links));
    if (!scan.complete) result = readUnsent(index, &scan);
    if (result) result = nameNewCards(index, scan.rows);
    if (!result) return result;
    collectUploads(index, scan, work, summary);
    return keepChangeMarks(index, scan);
}

void SyncEngine::collectUploads(const LinkIndex& index, const LocalScan& scan,
                                std::vector<Upload>* work, SyncSummary& summary) const {
    for (const CardLink& link : std::as_const(index.byPath)) {
        const auto local = link.contact ? scan.rows.find(*link.contact) : scan.rows.end();
        if (local == scan.rows.end()) {
            // Not read: not changed here since the card last agreed on.
            if (link.contact && !scan.complete && !scan.gone.contains(*link.contact)) continue;
            // Without an etag, the next listing tells whether the card is there and which
            // version it is; only then does a delete go up.
            if (!link.etag.isEmpty()) work->push_back({link, {}, true, {}, false});
        } else if (link.etag.isEmpty() || local->second.hash != link.localHash) {
            if (auto upload = uploadOf(link, local->second, summary))
                work->push_back(std::move(*upload));
        }
    }
}

Result SyncEngine::scanChanged(LocalScan* scan) const {
    std::vector<RowId> marked;
    Result result = state_.loadChanged(account_, &marked);
    if (!result) return result;
    scan->complete = marked.size() > kMarkedReadLimit;
    if (scan->complete) return scanLocal(&scan->rows);
    for (const RowId rowid : marked) {
        if (result = readLocal(rowid, scan); !result) return result;
    }
    return result;
}

Result SyncEngine::readLocal(RowId rowid, LocalScan* scan) const {
    Result error = Result::success();
    std::optional<ContactRecord> record = store_.read(rowid, &error);
    if (!error) return error;
    if (record) {
        const QByteArray hash = contactHash(*record);
        scan->rows.emplace(rowid, LocalRow{std::move(*record), hash});
    } else {
        scan->gone.insert(rowid);
    }
    return Result::success();
}

Result SyncEngine::readUnsent(const LinkIndex& index, LocalScan* scan) const {
    for (const CardLink& link : std::as_const(index.byPath)) {
        if (!link.contact || !link.etag.isEmpty() || scan->rows.count(*link.contact) != 0 ||
            scan->gone.contains(*link.contact)) {
            continue;
        }
        if (Result read = readLocal(*link.contact, scan); !read) return read;
    }
    return Result::success();
}

Result SyncEngine::keepChangeMarks(const LinkIndex& index, const LocalScan& scan) {
    // A contact stays marked while it differs from its card as last agreed on; a complete
    // scan marks afresh every one that does.
    Result result = scan.complete ? state_.clearAllChanged(account_) : Result::success();
    for (const auto& [rowid, row] : scan.rows) {
        if (!result) return result;
        const auto path = index.pathOfContact.constFind(rowid);
        const auto link = path == index.pathOfContact.cend() ? index.byPath.cend()
                                                             : index.byPath.constFind(*path);
        const bool agreed = link != index.byPath.cend() && link->localHash == row.hash;
        if (scan.complete ? !agreed : agreed) result = state_.setChanged(account_, rowid, !agreed);
    }
    for (const RowId rowid : scan.gone) {
        if (!result) return result;
        result = state_.setChanged(account_, rowid, false);
    }
    return result;
}

Result SyncEngine::nameNewCards(LinkIndex& index, const LocalRows& locals) {
    for (const auto& [rowid, row] : locals) {
        if (index.pathOfContact.contains(rowid)) continue;
        CardLink link = newLink(rowid, row);
        // A copy goes to the table first and the link is moved into the index afterwards, once
        // saving has succeeded.
        const Result saved = state_.saveLink(account_, link);
        if (!saved) return saved;
        index.put(std::move(link));
    }
    return Result::success();
}

std::optional<SyncEngine::Upload> SyncEngine::uploadOf(const CardLink& link, const LocalRow& row,
                                                       SyncSummary& summary) const {
    const QString leftHere = QStringLiteral("；它留在本機，沒有上傳。");
    if (const auto control = exchange::firstControlCharacter(row.record)) {
        summary.problems.append(QStringLiteral("聯絡人「%1」的%2，不能寫進名片")
                                    .arg(contactName(row.record), control->description()) +
                                leftHere);
        return std::nullopt;
    }
    // A kept card's other properties came from elsewhere: the card as a whole is checked.
    bool kept = false;
    Upload upload{link, cardFor(*link.contact, row.record, link.uid, &kept), false, row.record,
                  false};
    upload.unkept = !kept && format_.patch && !link.etag.isEmpty();
    if (exchange::holdsControlCharacter(upload.data)) {
        summary.problems.append(
            QStringLiteral("聯絡人「%1」的名片含有控制字元").arg(contactName(row.record)) +
            leftHere);
        return std::nullopt;
    }
    upload.link.localHash = row.hash;
    upload.link.remoteHash = cardHash(upload.data);
    return upload;
}

Result SyncEngine::sendBatch(const std::vector<Upload>& batch, SyncSummary& summary,
                             Answers* answers) {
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
    markPhase(phases_, QStringLiteral("upload requests"));
    stage(Stage::BatchSent);
    data::WriteTransaction transaction(store_.database());
    Result result = transaction.begin();
    QString failure;
    if (result) result = recordAnswers(batch, sent, deleted, summary, answers, &failure);
    if (result) result = transaction.commit();
    if (!result) return result;
    return failure.isEmpty() ? Result::success() : Result::failure(failure);
}

Result SyncEngine::recordWrite(const Upload& item, const QByteArray& etag, Answers* answers) {
    CardLink link = item.link;
    link.etag = etag;
    link.listed = false;  // until the server names it
    Result result = Result::success();
    // An edit of a card the server listed: the card before it is kept until it is listed.
    if (item.link.listed && !item.link.etag.isEmpty() && link.contact) {
        std::optional<QByteArray> prior;
        result = kept_.load(*link.contact, &prior);
        link.priorCard = prior.value_or(QByteArray());
    }
    if (link.etag.isEmpty()) {
        answers->unversioned = true;
        readBack_.append(link.path);
    }
    if (result) result = state_.saveLink(account_, link);
    // What went up is the card agreed on.
    if (result && link.contact) result = kept_.save(*link.contact, item.data);
    return result;
}

Result SyncEngine::recordAnswers(const std::vector<Upload>& batch, const QList<UploadOutcome>& sent,
                                 const QList<DavOutcome>& deleted, SyncSummary& summary,
                                 Answers* answers, QString* failure) {
    Result result = Result::success();
    qsizetype nextSent = 0;
    qsizetype nextDeleted = 0;
    for (const Upload& item : batch) {
        if (!result) break;
        const DavOutcome& outcome = item.remove ? deleted[nextDeleted++] : sent[nextSent].outcome;
        if (outcome.kind == DavOutcome::Kind::Conflict) {
            answers->refused = true;  // changed there meanwhile
            // Sent as new, and the server has a card there: its version is read back.
            if (!item.remove && item.link.etag.isEmpty()) readBack_.append(item.link.path);
        } else if (outcome.kind == DavOutcome::Kind::Failed ||
                   (!item.remove && outcome.kind == DavOutcome::Kind::Gone)) {
            if (failure->isEmpty()) *failure = outcome.message;
        } else if (item.remove) {
            result = state_.removeLink(account_, item.link.path);
            ++summary.deletedThere;
        } else {
            result = recordWrite(item, sent[nextSent].etag, answers);
            ++summary.sent;
        }
        if (!item.remove) ++nextSent;
    }
    return result;
}

}  // namespace corvilo::sync
