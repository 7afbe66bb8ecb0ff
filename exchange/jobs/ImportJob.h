#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "ContactSource.h"
#include "Result.h"

namespace corvilo::data {
class ContactStore;
}  // namespace corvilo::data

namespace corvilo::exchange {

class ReadAheadSource;

// What an import did, or would do.
struct ImportSummary {
    qint64 read = 0;        // contacts read from the file
    qint64 imported = 0;    // stored (or, in a dry run, that would be)
    qint64 duplicates = 0;  // equal in all nine fields to one already stored: skipped
    qint64 bad = 0;         // could not be read or do not fit: skipped with --skip-bad
    QMap<QString, qint64> skippedProperties;  // what no field holds, by name, counted
    QStringList unusedColumns;                // columns of the file that fill no field
    QList<SourceProblem> problems;            // the first of them, with where and why
    bool cancelled = false;

    // One line: "匯入 12 筆,略過重複 3 筆,略過有問題的 1 筆".
    QString oneLine(bool dryRun) const;
};

struct ImportOptions {
    bool skipBad = false;  // import the good contacts of a file with bad ones
    bool dryRun = false;   // count only; nothing is written
};

// Brings the contacts of a file into the data file in one transaction: all are stored, or
// none is. A contact that cannot be read or is longer than a column takes, a file that
// cannot be read to its end, and a cancel store nothing, unless the options say to skip
// what is bad. A contact equal in all nine fields to one stored (or to one earlier in the
// same file) is skipped and counted. Waits for another writer's lock as a save does.
class ImportJob {
public:
    static constexpr int kProblemsKept = 20;

    ImportJob(data::ContactStore& store, ContactSource& source, ImportOptions options);

    // On failure nothing was stored, and the message says why; `summary` says what was read.
    platform::Result run(ImportSummary& summary,
                         const ContactSource::ProgressHandler& onProgress = {});

private:
    // What reading the source came to: its own failure, ours in taking a contact, the
    // user's cancel, or a file without contacts; else success.
    platform::Result readOutcome(const platform::Result& read, const ImportSummary& summary) const;
    struct Write;
    platform::Result beginWrite(std::optional<Write>& write);

    bool take(SourceItem&& item);
    static SourceProblem overLimit(const SourceItem& item, int column);
    // Whether `record` (whose recordHash() is `hash`) is stored already or waits in the
    // batch; nothing when the lookup failed (failure_ then says why).
    std::optional<bool> isDuplicate(const data::ContactRecord& record, size_t hash);
    platform::Result noteStoredRows();
    bool isStored(const data::ContactRecord& record, std::int64_t last, platform::Result& error);
    bool isAdded(const data::ContactRecord& record, size_t hash, platform::Result& error);
    void rememberAdded(const std::vector<std::int64_t>& rowids);
    bool problem(const SourceProblem& problem);
    bool isDuplicateInDryRun(const data::ContactRecord& record, size_t hash);
    // `hash` is the record's recordHash().
    bool isPending(const data::ContactRecord& record, size_t hash) const;
    bool flush();
    void clearPending();
    platform::Result keepCards(const std::vector<std::int64_t>& rowids);

    static constexpr size_t kBatch = 1000;
    static constexpr qsizetype kBatchCardBytes = qsizetype{8} << 20;

    data::ContactStore& store_;
    ContactSource& source_;
    ImportOptions options_;
    ImportSummary* summary_ = nullptr;
    std::optional<platform::Result> failure_;
    Write* write_ = nullptr;              // the import's, while it runs
    ReadAheadSource* reading_ = nullptr;  // the file, while it is read
    QSet<size_t> seenInDryRun_;
    // The skipped properties counted while reading, into the summary's map after it: a
    // map's lookup for every property of every card costs more than the hash's.
    QHash<QString, qint64> skippedCounts_;
    std::vector<data::ContactRecord> pending_;  // read, checked, not yet stored
    std::vector<qint64> pendingPositions_;
    QMultiHash<size_t, int> pendingIndex_;
    std::vector<QByteArray> pendingCards_;  // each pending contact's card, empty for none
    qsizetype pendingCardBytes_ = 0;
    // The largest rowid stored before the import, nothing in a file without rows.
    std::optional<std::int64_t> storedUpTo_;
    bool tracksAdded_ = true;  // the import's own rows come after storedUpTo_
    // The rowid of the first contact this import stored with each recordHash().
    QHash<size_t, std::int64_t> added_;
};

}  // namespace corvilo::exchange
