#include "ImportJob.h"

#include <limits>
#include <memory>
#include <utility>

#include "ContactStore.h"
#include "ContactText.h"
#include "KeptCardTable.h"
#include "LargeWriteCache.h"
#include "ReadAheadSource.h"
#include "WriteTransaction.h"

namespace corvilo::exchange {

using data::ContactRecord;
using data::ContactStore;
using platform::Result;

namespace {

QString columnCaption(int column) {
    return ContactText::columnHeading(column);
}

size_t recordHash(const ContactRecord& record) {
    size_t hash = 0;
    for (const QString& value : record.values) hash = qHashMulti(hash, value, value.isNull());
    return hash;
}

// Equal as findEqual compares: letter case and NULL included (QString's == takes a NULL
// for an empty text).
bool equalExactly(const ContactRecord& a, const ContactRecord& b) {
    for (int column = 0; column < data::kColumnCount; ++column) {
        if (a[column] != b[column] || a[column].isNull() != b[column].isNull()) return false;
    }
    return true;
}

constexpr data::RowId kLastRowId = std::numeric_limits<data::RowId>::max();

}  // namespace

QString ImportSummary::oneLine(bool dryRun) const {
    QString line = dryRun ? QStringLiteral("可匯入 %1 筆").arg(imported)
                          : QStringLiteral("已匯入 %1 筆").arg(imported);
    line += QStringLiteral(",略過重複 %1 筆").arg(duplicates);
    if (bad > 0) line += QStringLiteral(",略過有問題的 %1 筆").arg(bad);
    qint64 properties = 0;
    for (qint64 count : skippedProperties) properties += count;
    if (properties > 0) line += QStringLiteral(",未對應的資料 %1 項").arg(properties);
    return line;
}

ImportJob::ImportJob(ContactStore& store, ContactSource& source, ImportOptions options)
    : store_(store), source_(source), options_(options) {}

// The import's write: one transaction, with a larger page cache. The search indexes are
// kept row by row: that work runs while the reading thread makes the next contacts, where
// building them again after the rows would come after the whole file was read.
struct ImportJob::Write {
    explicit Write(ContactStore& store) : transaction(store.database()), cache(store.database()) {}

    data::WriteTransaction transaction;
    data::LargeWriteCache cache;
    std::optional<data::KeptCardTable> cards;  // once a contact brings its card
};

Result ImportJob::run(ImportSummary& summary, const ContactSource::ProgressHandler& onProgress) {
    summary = ImportSummary();
    summary_ = &summary;
    failure_.reset();
    seenInDryRun_.clear();
    skippedCounts_.clear();
    clearPending();
    added_.clear();

    std::optional<Write> write;
    if (Result begun = beginWrite(write); !begun) return begun;
    // The file is read and its contacts made on another thread while this one stores them.
    // The hash for the duplicate rules is made there too.
    ReadAheadSource source(source_, [](SourceItem& item) { item.hash = recordHash(item.record); });
    reading_ = &source;
    const Result read = source.read([this](SourceItem&& item) { return take(std::move(item)); },
                                    [this](const SourceProblem& p) { return problem(p); },
                                    [&](qint64 done, qint64 total) {
                                        summary.cancelled = onProgress && !onProgress(done, total);
                                        return !summary.cancelled;
                                    });
    reading_ = nullptr;
    for (auto it = skippedCounts_.cbegin(); it != skippedCounts_.cend(); ++it)
        summary.skippedProperties[it.key()] += it.value();
    summary.unusedColumns = source_.unusedColumns();
    if (Result outcome = readOutcome(read, summary); !outcome) return outcome;
    if (!write) return Result::success();
    if (!flush()) return *failure_;
    return write->transaction.commit();
}

// A dry run writes nothing.
Result ImportJob::beginWrite(std::optional<Write>& write) {
    write_ = nullptr;
    if (options_.dryRun) return Result::success();
    // Counted once before the write, the count moves on with each batch and is kept in
    // the file with the rows (StoredCount): the phone book then opens the larger book
    // without counting it. A count that cannot be read is only not kept.
    Result counted = Result::success();
    store_.count(&counted);
    write.emplace(store_);
    if (Result begun = write->transaction.begin(); !begun) return begun;
    write_ = &*write;
    return noteStoredRows();
}

Result ImportJob::readOutcome(const Result& read, const ImportSummary& summary) const {
    if (!read) return read;
    if (failure_) return *failure_;
    if (summary.cancelled) return Result::failure(QStringLiteral("已取消,沒有匯入任何聯絡人"));
    if (summary.read == 0 && summary.bad == 0)
        return Result::failure(QStringLiteral("檔案中沒有任何聯絡人"));
    return Result::success();
}

bool ImportJob::take(SourceItem&& item) {
    ImportSummary& summary = *summary_;
    ++summary.read;
    for (const QString& name : std::as_const(item.skipped)) ++skippedCounts_[name];
    if (const std::optional<int> column = ContactStore::firstColumnOverLimit(item.record))
        return problem(overLimit(item, *column));
    if (options_.dryRun) {
        if (isDuplicateInDryRun(item.record, item.hash))
            ++summary.duplicates;
        else
            ++summary.imported;
        return true;
    }
    const size_t hash = item.hash;
    const std::optional<bool> duplicate = isDuplicate(item.record, hash);
    if (!duplicate) return false;
    if (*duplicate) {
        ++summary.duplicates;
        return true;
    }
    pendingIndex_.insert(hash, static_cast<int>(pending_.size()));
    pending_.push_back(std::move(item.record));
    pendingPositions_.push_back(item.position);
    pendingCardBytes_ += item.card.size();
    pendingCards_.push_back(std::move(item.card));
    ++summary.imported;
    // Cards with photos are large: a batch of them is stored before it takes much memory.
    return (pending_.size() < kBatch && pendingCardBytes_ < kBatchCardBytes) || flush();
}

SourceProblem ImportJob::overLimit(const SourceItem& item, int column) {
    const data::ContactRecord& record = item.record;
    return SourceProblem{
        item.position,
        QStringLiteral("第 %1 行的聯絡人「%2」的%3有 %4 個字,超過上限 %5 個字")
            .arg(item.position)
            .arg(record[data::kCName].isEmpty() ? record[data::kEName] : record[data::kCName])
            .arg(columnCaption(column))
            .arg(record[column].size())
            .arg(ContactStore::columnLimit(column)),
        false};
}

// Read in the import's write transaction, so that no other program adds a row after it.
Result ImportJob::noteStoredRows() {
    Result read = Result::success();
    storedUpTo_ = store_.lastRowId(&read);
    if (!read) return read;
    // SQLite gives a new row the rowid after the largest, unless that is the largest there
    // is: then it picks a free one anywhere, and the rows before the import are not known
    // by their rowid.
    tracksAdded_ = !storedUpTo_ || *storedUpTo_ < kLastRowId;
    return Result::success();
}

std::optional<bool> ImportJob::isDuplicate(const ContactRecord& record, size_t hash) {
    if (isPending(record, hash)) return true;
    Result error = Result::success();
    bool found = false;
    if (!tracksAdded_) {
        found = isStored(record, kLastRowId, error);
    } else {
        found = storedUpTo_ && isStored(record, *storedUpTo_, error);
        if (!found && error) found = isAdded(record, hash, error);
    }
    if (!error) {
        failure_ = error;
        return std::nullopt;
    }
    return found;
}

// Among the stored rows with a rowid up to `last`: the seek column's index reads the
// rows of the same name (or phone ...) up to there only.
bool ImportJob::isStored(const ContactRecord& record, data::RowId last, Result& error) {
    return store_.findEqualUpTo(record, last, &error).has_value();
}

// Equal to a contact this import stored. They are known by their hash, so that a book
// whose names repeat is not read again for every contact of a name already imported.
bool ImportJob::isAdded(const ContactRecord& record, size_t hash, Result& error) {
    const auto found = added_.constFind(hash);
    if (found == added_.cend()) return false;
    const std::optional<ContactRecord> stored = store_.read(*found, &error);
    if (stored && equalExactly(*stored, record)) return true;
    // Another contact of the same hash, or a text that SQLite stores otherwise: the
    // lookup decides, as it does for the rows stored before.
    return error && isStored(record, kLastRowId, error);
}

// Contacts are stored a batch at a time, which shares the store's checks. A batch that
// fails is not undone alone: the whole import is rolled back.
bool ImportJob::flush() {
    if (pending_.empty()) return true;
    std::vector<data::RowId> rowids;
    Result inserted = store_.insertMany(write_->transaction, pending_, &rowids);
    if (inserted) inserted = keepCards(rowids);
    if (!inserted) {
        failure_ = Result::failure(QStringLiteral("第 %1 行起的聯絡人無法存入:%2")
                                       .arg(pendingPositions_.front())
                                       .arg(inserted.error()));
        return false;
    }
    rememberAdded(rowids);
    clearPending();
    return true;
}

// The batch's texts were made on the reading thread, and are freed there.
void ImportJob::clearPending() {
    if (reading_) {
        struct Spent {
            std::vector<ContactRecord> contacts;
            std::vector<QByteArray> cards;
        };
        reading_->discard(std::make_shared<Spent>(
            Spent{std::exchange(pending_, {}), std::exchange(pendingCards_, {})}));
        pending_.reserve(kBatch);
        pendingCards_.reserve(kBatch);
    }
    pending_.clear();
    pendingPositions_.clear();
    pendingIndex_.clear();
    pendingCards_.clear();
    pendingCardBytes_ = 0;
}

void ImportJob::rememberAdded(const std::vector<data::RowId>& rowids) {
    if (!tracksAdded_) return;
    for (auto it = pendingIndex_.cbegin(); it != pendingIndex_.cend(); ++it) {
        const auto position = static_cast<size_t>(it.value());
        // The first contact of a hash stays: a later one is found through the lookup.
        if (position < rowids.size() && !added_.contains(it.key()))
            added_.insert(it.key(), rowids[position]);
    }
}

// Each contact's whole card beside it, in the import's transaction.
Result ImportJob::keepCards(const std::vector<std::int64_t>& rowids) {
    for (size_t i = 0; i < rowids.size() && i < pendingCards_.size(); ++i) {
        if (pendingCards_[i].isEmpty()) continue;
        if (!write_->cards) {
            write_->cards.emplace(store_.database());
            if (Result created = write_->cards->ensureSchema(); !created) return created;
        }
        if (Result kept = write_->cards->save(rowids[i], pendingCards_[i]); !kept) return kept;
    }
    return Result::success();
}

// Equal to a contact of the batch not yet stored, which findEqual cannot see yet.
bool ImportJob::isPending(const ContactRecord& record, size_t hash) const {
    const auto [first, last] = pendingIndex_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (equalExactly(pending_[static_cast<size_t>(*it)], record)) return true;
    }
    return false;
}

// A duplicate of a stored contact, or of one earlier in the file, that a real import
// would skip; the file's own are remembered by a hash, so the memory stays small.
bool ImportJob::isDuplicateInDryRun(const ContactRecord& record, size_t hash) {
    if (store_.findEqual(record)) return true;
    if (seenInDryRun_.contains(hash)) return true;
    seenInDryRun_.insert(hash);
    return false;
}

bool ImportJob::problem(const SourceProblem& problem) {
    ImportSummary& summary = *summary_;
    ++summary.bad;
    if (summary.problems.size() < kProblemsKept) summary.problems.append(problem);
    // --skip-bad passes over a bad contact; a problem that ends the reading (a header no
    // column of which is known, a row too large to hold) leaves the rest of the file
    // unread, so the import fails as a whole rather than storing what came before it.
    if (options_.skipBad && !problem.fatal) return true;
    // Where only this contact is bad, the others could be imported on their own.
    const QString hint = problem.fatal ? QString()
                                       : QStringLiteral(
                                             "(勾選「略過有問題的聯絡人」或用 "
                                             "--skip-bad,可只匯入其餘的聯絡人)");
    failure_ =
        Result::failure(QStringLiteral("沒有匯入任何聯絡人:%1%2").arg(problem.message, hint));
    return false;
}

}  // namespace corvilo::exchange
