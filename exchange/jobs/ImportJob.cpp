#include "ImportJob.h"

#include "ContactStore.h"
#include "ContactText.h"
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

Result ImportJob::run(ImportSummary& summary, const ContactSource::ProgressHandler& onProgress) {
    summary = ImportSummary();
    summary_ = &summary;
    failure_.reset();
    seenInDryRun_.clear();
    pending_.clear();
    pendingPositions_.clear();
    pendingIndex_.clear();

    std::optional<data::WriteTransaction> transaction;
    if (!options_.dryRun) {
        transaction.emplace(store_.database());
        if (Result begun = transaction->begin(); !begun) return begun;
    }
    transaction_ = transaction ? &*transaction : nullptr;
    const Result read = source_.read([this](SourceItem&& item) { return take(std::move(item)); },
                                     [this](const SourceProblem& p) { return problem(p); },
                                     [&](qint64 done, qint64 total) {
                                         summary.cancelled = onProgress && !onProgress(done, total);
                                         return !summary.cancelled;
                                     });
    summary.unusedColumns = source_.unusedColumns();
    if (Result outcome = readOutcome(read, summary); !outcome) return outcome;
    if (transaction) {
        if (!flush()) return *failure_;
        if (Result committed = transaction->commit(); !committed) return committed;
    }
    return Result::success();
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
    for (const QString& name : item.skipped) ++summary.skippedProperties[name];
    if (const std::optional<int> column = ContactStore::firstColumnOverLimit(item.record)) {
        return problem(
            SourceProblem{item.position,
                          QStringLiteral("第 %1 行的聯絡人「%2」的%3有 %4 個字,超過上限 %5 個字")
                              .arg(item.position)
                              .arg(item.record[data::kCName].isEmpty() ? item.record[data::kEName]
                                                                       : item.record[data::kCName])
                              .arg(columnCaption(*column))
                              .arg(item.record[*column].size())
                              .arg(ContactStore::columnLimit(*column)),
                          false});
    }
    if (options_.dryRun) {
        if (isDuplicateInDryRun(item.record))
            ++summary.duplicates;
        else
            ++summary.imported;
        return true;
    }
    Result error = Result::success();
    const size_t hash = recordHash(item.record);
    if (isPending(item.record, hash) || store_.findEqual(item.record, &error)) {
        ++summary.duplicates;
        return true;
    }
    if (!error) {
        failure_ = error;
        return false;
    }
    pendingIndex_.insert(hash, static_cast<int>(pending_.size()));
    pending_.push_back(std::move(item.record));
    pendingPositions_.push_back(item.position);
    ++summary.imported;
    return pending_.size() < kBatch || flush();
}

// Contacts are stored a batch at a time, which shares the store's checks. A batch that
// fails is not undone alone: the whole import is rolled back.
bool ImportJob::flush() {
    if (pending_.empty()) return true;
    if (Result inserted = store_.insertMany(*transaction_, pending_); !inserted) {
        failure_ = Result::failure(QStringLiteral("第 %1 行起的聯絡人無法存入:%2")
                                       .arg(pendingPositions_.front())
                                       .arg(inserted.error()));
        return false;
    }
    pending_.clear();
    pendingPositions_.clear();
    pendingIndex_.clear();
    return true;
}

// Equal to a contact of the batch not yet stored, which findEqual cannot see yet.
bool ImportJob::isPending(const ContactRecord& record, size_t hash) const {
    const auto [first, last] = pendingIndex_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (pending_[static_cast<size_t>(*it)] == record) return true;
    }
    return false;
}

// A duplicate of a stored contact, or of one earlier in the file, that a real import
// would skip; the file's own are remembered by a hash, so the memory stays small.
bool ImportJob::isDuplicateInDryRun(const ContactRecord& record) {
    if (store_.findEqual(record)) return true;
    const size_t hash = recordHash(record);
    if (seenInDryRun_.contains(hash)) return true;
    seenInDryRun_.insert(hash);
    return false;
}

bool ImportJob::problem(const SourceProblem& problem) {
    ImportSummary& summary = *summary_;
    ++summary.bad;
    if (summary.problems.size() < kProblemsKept) summary.problems.append(problem);
    if (options_.skipBad) return !problem.fatal;
    failure_ = Result::failure(QStringLiteral("沒有匯入任何聯絡人:%1").arg(problem.message));
    return false;
}

}  // namespace corvilo::exchange
