/*
 * Imitates a CardDAV collection on top of a few hashes and counters. Writes and deletes take a new
 * revision through record(), and changesSince() compares those revisions with the one inside the
 * caller's token to report what moved. Calls from the sync pass through answers(), which counts
 * them and decides whether the connection holds, while put(), erase() and clear() bypass it and
 * the etag checks. The public faults are read at the moment of each call, so a test can switch
 * them between requests.
 */
#include "MemoryBook.h"

namespace corvilo::test {

using corvilo::sync::CardUpload;
using corvilo::sync::CardVersion;
using corvilo::sync::DavOutcome;
using corvilo::sync::RemoteCard;
using corvilo::sync::RemoteChanges;
using corvilo::sync::UploadOutcome;

namespace {

const QString kBookPath = QStringLiteral("/book/");

DavOutcome conflict() {
    return {DavOutcome::Kind::Conflict, QStringLiteral("412"), {}, {}};
}

DavOutcome cut() {
    return DavOutcome::failed(QStringLiteral("無法連線到伺服器：連線中斷。"),
                              corvilo::sync::DavReply::Failure::Network);
}

}  // namespace

MemoryBook::MemoryBook() = default;

QUrl MemoryBook::url() const {
    return QUrl(QStringLiteral("https://book.invalid") + kBookPath);
}

QString MemoryBook::pathFor(const QString& name) const {
    return kBookPath + name;
}

// Returns whether the caller hears back, and sets `applied` to whether the request takes effect;
// the two differ only at the cut. With cutAfter 2, requests 1 and 2 are answered, request 3 is
// unanswered but applied if cutAfterWriting is set, and request 4 onwards does nothing.
bool MemoryBook::answers(bool* applied) {
    ++requests_;
    *applied = true;
    if (!faults.cutAfter || requests_ <= *faults.cutAfter) return true;
    *applied = faults.cutAfterWriting && requests_ == *faults.cutAfter + 1;
    return false;
}

QByteArray MemoryBook::nextEtag() {
    return "\"e" + QByteArray::number(++etags_) + '"';
}

// Call it after cards_ has been changed: whether the path is still there decides between a write
// and a delete. A path written again leaves removed_, so it is not reported as both changed and
// removed.
void MemoryBook::record(const QString& path) {
    ++revision_;
    if (cards_.contains(path)) {
        cards_[path].changed = revision_;
        removed_.remove(path);
    } else {
        removed_.insert(path, revision_);
    }
}

QString MemoryBook::tokenOf(qint64 revision) const {
    return QStringLiteral("memory:%1:%2").arg(generation_).arg(revision);
}

// Names no deletions; `complete` tells the caller that paths absent from it are gone.
RemoteChanges MemoryBook::listing() const {
    RemoteChanges all;
    all.complete = true;
    all.syncToken = tokenOf(revision_);
    for (auto card = cards_.cbegin(); card != cards_.cend(); ++card) {
        if (!shown(*card)) continue;
        all.changed.append({card.key(), card->etag});
        if (faults.nameEachTwice) all.changed.append({card.key(), card->etag});
    }
    return all;
}

// Gives held-back cards a fresh revision, since the old one may lie behind tokens already handed
// out. A card written at revision 5 while the client got token revision 6 would never be reported;
// moved to 7, it is. It must run before the new token is made.
void MemoryBook::catchUpListing() {
    if (faults.listWritesLate) return;
    for (auto card = cards_.begin(); card != cards_.end(); ++card) {
        if (!card->unlisted) continue;
        card->unlisted = false;
        card->changed = ++revision_;
    }
}

DavOutcome MemoryBook::changesSince(const QString& syncToken, RemoteChanges* changes) {
    bool applied = false;
    if (!answers(&applied)) return cut();
    catchUpListing();
    const QStringList parts = syncToken.split(u':');
    // An empty or foreign token does not split into three parts and so gets the full listing. The
    // generation check turns down tokens from before clear() even when their revision is high
    // enough.
    const bool known = parts.size() == 3 && parts[0] == u"memory" &&
                       parts[1].toLongLong() == generation_ &&
                       parts[2].toLongLong() >= oldestToken_ && !faults.forgetTokens;
    if (!known) {
        *changes = listing();
        return DavOutcome::success();
    }
    const qint64 since = parts[2].toLongLong();
    *changes = RemoteChanges();
    changes->syncToken = tokenOf(revision_);
    for (auto card = cards_.cbegin(); card != cards_.cend(); ++card) {
        // A token covers its own revision, so a card changed exactly at `since` was already
        // reported.
        if (card->changed <= since || !shown(*card)) continue;
        for (int i = faults.nameEachTwice ? 2 : 1; i > 0; --i)
            changes->changed.append({card.key(), card->etag});
    }
    for (auto gone = removed_.cbegin(); gone != removed_.cend(); ++gone) {
        if (*gone > since) changes->removed.append(gone.key());
    }
    return DavOutcome::success();
}

DavOutcome MemoryBook::fetch(const QStringList& paths, QList<RemoteCard>* cards) {
    cards->clear();
    bool applied = false;
    if (!answers(&applied)) return cut();
    // Counted only for answered requests, and includes paths that turn out not to exist.
    pathsFetched_ += paths.size();
    for (const QString& path : paths) {
        const auto found = cards_.constFind(path);
        // A missing card is left out without an error; the caller sees it by its absence.
        if (found == cards_.cend()) continue;
        // Checked only when another card is due, so fetchGives 2 with two cards found still
        // succeeds. The cards gathered so far stay in the list on failure, and copies from
        // nameEachTwice count too.
        if (faults.fetchGives && cards->size() >= *faults.fetchGives)
            return DavOutcome::failed(QStringLiteral("伺服器沒有及時回應。"),
                                      corvilo::sync::DavReply::Failure::Timeout);
        for (int i = faults.nameEachTwice ? 2 : 1; i > 0; --i)
            cards->append({path, found->etag, found->data, {}});
    }
    return DavOutcome::success();
}

DavOutcome MemoryBook::write(const CardUpload& upload, QByteArray* etag) {
    // Runs before the lookup, so a card the hook puts or erases is what the etag check sees, and
    // no iterator is held across the change.
    if (faults.beforeWrite) faults.beforeWrite(upload.path);
    const auto found = cards_.find(upload.path);
    const bool exists = found != cards_.end();
    // An empty ifMatch means create, and conflicts if the path is taken. Otherwise the card must
    // exist with exactly that etag.
    if (upload.ifMatch.isEmpty() ? exists : (!exists || found->etag != upload.ifMatch)) {
        return conflict();
    }
    const QByteArray stored = nextEtag();
    if (!faults.answerNoEtag) *etag = stored;
    if (faults.keepNoWrites) return DavOutcome::success();
    // The revision of 0 is a placeholder that record() overwrites at once.
    cards_[upload.path] = {stored, upload.data, 0, faults.listWritesLate};
    record(upload.path);
    return DavOutcome::success();
}

QList<UploadOutcome> MemoryBook::upload(const QList<CardUpload>& uploads) {
    QList<UploadOutcome> outcomes;
    for (const CardUpload& item : uploads) {
        bool applied = false;
        const bool answered = answers(&applied);
        UploadOutcome outcome;
        if (applied) outcome.outcome = write(item, &outcome.etag);
        // Replaces the result of a write that did happen, etag included, so the caller cannot tell
        // it from one that was lost.
        if (!answered) outcome = {cut(), {}};
        outcomes.append(outcome);
    }
    return outcomes;
}

DavOutcome MemoryBook::drop(const CardVersion& version) {
    if (faults.beforeWrite) faults.beforeWrite(version.path);
    const auto found = cards_.find(version.path);
    if (found == cards_.end()) {
        return {DavOutcome::Kind::Gone, QStringLiteral("404"), {}, {}};
    }
    if (found->etag != version.etag) return conflict();
    cards_.erase(found);
    record(version.path);
    return DavOutcome::success();
}

QList<DavOutcome> MemoryBook::remove(const QList<CardVersion>& cards) {
    QList<DavOutcome> outcomes;
    for (const CardVersion& version : cards) {
        // Skipped before answers(), so it does not count as a request or use up cutAfter.
        if (version.etag.isEmpty()) {
            outcomes.append(conflict());  // never sent: no version to name
            continue;
        }
        bool applied = false;
        const bool answered = answers(&applied);
        DavOutcome outcome = applied ? drop(version) : cut();
        outcomes.append(answered ? outcome : cut());
    }
    return outcomes;
}

void MemoryBook::put(const QString& name, const QByteArray& card) {
    const QString path = pathFor(name);
    // Leaves `unlisted` at its default, so another device's card is listed even while
    // listWritesLate is set.
    cards_[path] = {nextEtag(), card, 0};
    record(path);
}

void MemoryBook::erase(const QString& name) {
    const QString path = pathFor(name);
    // Erasing a card that is not there takes no revision and leaves no deletion to report.
    if (cards_.remove(path)) record(path);
}

void MemoryBook::clear() {
    cards_.clear();
    removed_.clear();
    // revision_ keeps counting rather than restarting; the new generation is what makes earlier
    // tokens fail, and the next sync gets a complete listing without any removals named.
    ++generation_;
    oldestToken_ = revision_;
}

QMap<QString, QByteArray> MemoryBook::cards() const {
    QMap<QString, QByteArray> all;
    for (auto card = cards_.cbegin(); card != cards_.cend(); ++card)
        all.insert(card.key(), card->data);
    return all;
}

}  // namespace corvilo::test
