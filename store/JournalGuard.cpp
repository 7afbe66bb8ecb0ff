/*
 * Checks what lies beside a data file before SQLite opens it, and undoes the open when the file
 * then fails its check. The order is prepare(), the caller's open and check, then finish().
 * prepare() finds out whether a journal or log would be applied, compares change counters, and
 * stops on Foreign; Matches and Unknown both go on to takeCopies(). The list applied_ and the
 * folder copies_ carry over to finish(), which drops the copies or puts them back.
 */
#include "JournalGuard.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>

#include "RecoveredFiles.h"

namespace corvilo::data {

using platform::RecoveredFiles;
using platform::Result;

// The two other names are built from file_, since the parameter has been moved from; this needs
// file_ declared before them in the class.
JournalGuard::JournalGuard(QString dataFile)
    : file_(std::move(dataFile)),
      journal_(file_ + QStringLiteral("-journal")),
      log_(file_ + QStringLiteral("-wal")) {}

bool JournalGuard::hasHotJournal(const QString& dataFile) {
    const QFileInfo journal(dataFile + QStringLiteral("-journal"));
    // A missing or empty journal has nothing to roll back, so no connection is opened for it.
    if (!journal.isFile() || journal.size() == 0) return false;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    bool hot = false;
    if (rc == SQLITE_OK) {
        // Without extended codes the query below would return plain SQLITE_READONLY, and the
        // comparison with SQLITE_READONLY_ROLLBACK would never hold.
        sqlite3_extended_result_codes(db, 1);
        // Opening alone does not read the file; a query on the schema makes SQLite look at it and
        // at the journal.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        hot = rc == SQLITE_READONLY_ROLLBACK;
    }
    // Runs after a failed open too, since SQLite usually hands out a handle even then; closing a
    // null one does nothing.
    sqlite3_close(db);
    return hot;
}

namespace {

// Gives 0 when the four bytes are not all there, so a short read reaches the callers as a zero
// field.
std::uint32_t bigEndian32(const QByteArray& bytes, qsizetype at) {
    if (at < 0 || at + 4 > bytes.size()) return 0;
    const auto byte = [&](qsizetype i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i)));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::uint32_t bigEndian16(const QByteArray& bytes, qsizetype at) {
    if (at < 0 || at + 2 > bytes.size()) return 0;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at))) << 8 |
           static_cast<unsigned char>(bytes.at(at + 1));
}

// In the database header, on page 1.
constexpr qsizetype kPageSizeOffset = 16;
constexpr qsizetype kChangeCounterOffset = 24;
constexpr qsizetype kPageCountOffset = 28;
constexpr qsizetype kValidForOffset = 92;
constexpr qsizetype kDatabaseHeaderSize = 100;

// A write-ahead log: a header of 32 bytes (magic, version, page size, checkpoint, two
// salts, checksum), then frames of a 24-byte header (page number, the page count after a
// commit or 0, the salts again, checksum) and a page. Frames whose salts differ from the
// header's are left from an earlier use of the file and never read.
constexpr qsizetype kLogHeaderSize = 32;
constexpr qsizetype kFrameHeaderSize = 24;
constexpr qint64 kMostFramesRead = 1000000;

// The fields may be read before the size is compared, because bigEndian32 answers 0 past the end
// of a short header.
bool isLogHeader(const QByteArray& header) {
    const std::uint32_t magic = bigEndian32(header, 0);
    const std::uint32_t pageSize = bigEndian32(header, 8);
    return header.size() == kLogHeaderSize && (magic == 0x377f0682 || magic == 0x377f0683) &&
           pageSize >= 512 && pageSize <= 65536;
}

struct DatabaseHeader {
    std::uint32_t pageSize = 0;
    std::uint32_t changeCounter = 0;
    std::uint32_t pageCount = 0;
};

bool readDatabaseHeader(QFile& database, DatabaseHeader* header) {
    const QByteArray bytes = database.read(kDatabaseHeaderSize);
    if (bytes.size() < kDatabaseHeaderSize) return false;
    const std::uint32_t size = bigEndian16(bytes, kPageSizeOffset);
    // The field has 16 bits and cannot hold 65536, so the format writes that size as 1.
    header->pageSize = size == 1 ? 65536 : size;
    if (header->pageSize < 512) return false;
    header->changeCounter = bigEndian32(bytes, kChangeCounterOffset);
    // The page count in the header holds only where the header says it does.
    const std::uint32_t inHeader = bigEndian32(bytes, kPageCountOffset);
    // Otherwise the count comes from the file's length: 40960 bytes in pages of 4096 make 10.
    header->pageCount =
        inHeader != 0 && bigEndian32(bytes, kValidForOffset) == header->changeCounter
            ? inHeader
            : static_cast<std::uint32_t>(database.size() / header->pageSize);
    return true;
}

}  // namespace

// Compares the counter in the journal's copy of page 1, taken before the interrupted save, with
// the one in the file now. Unknown means that no such copy could be read, not that the journal is
// another file's.
JournalGuard::Belonging JournalGuard::belongsToFile(const QString& dataFile,
                                                    const QString& journal) {
    QFile journalFile(journal);
    QFile database(dataFile);
    if (!journalFile.open(QIODevice::ReadOnly) || !database.open(QIODevice::ReadOnly))
        return Belonging::Unknown;
    static const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    const QByteArray header = journalFile.read(28);
    if (!header.startsWith(magic)) return Belonging::Unknown;
    const std::uint32_t records = bigEndian32(header, 8);
    const std::uint32_t sector = bigEndian32(header, 20);
    const std::uint32_t pageSize = bigEndian32(header, 24);
    // These bounds come before any arithmetic with the two sizes, which give the start of the
    // records and the divisor for counting them.
    if (sector < 32 || sector > 65536 || pageSize < 512 || pageSize > 65536)
        return Belonging::Unknown;
    const std::uint32_t fileCounter =
        bigEndian32(database.read(kChangeCounterOffset + 4), kChangeCounterOffset);
    // The records of the first segment: page number, page, checksum. Page 1 comes in the
    // first segment of any save, since every save changes the counter on it.
    const qint64 recordSize = qint64(pageSize) + 8;
    // With 0 or all ones in the header the records are counted from the length: a journal of 12824
    // bytes, sector 512 and page size 4096 has (12824 - 512) / 4104 = 3.
    const qint64 count = records == 0 || records == 0xFFFFFFFFu
                             ? (journalFile.size() - sector) / recordSize
                             : records;
    for (qint64 i = 0; i < count && i < 100000; ++i) {
        if (!journalFile.seek(sector + i * recordSize)) break;
        // Reads 32 bytes: the page number, then the page up to the end of its change counter.
        const QByteArray record = journalFile.read(4 + kChangeCounterOffset + 4);
        if (record.size() < 4 + kChangeCounterOffset + 4) break;
        if (bigEndian32(record, 0) != 1) continue;
        const std::uint32_t journalCounter = bigEndian32(record, 4 + kChangeCounterOffset);
        // With 41 in the journal, a file at 41 has not had page 1 written yet and one at 42 has;
        // both match, while 40 or 43 is Foreign.
        return journalCounter == fileCounter || journalCounter + 1 == fileCounter
                   ? Belonging::Matches
                   : Belonging::Foreign;
    }
    return Belonging::Unknown;
}

// A log whose first frame carries the header's salts: SQLite reads nothing of one whose
// frames are all left from an earlier use.
bool JournalGuard::hasLog(const QString& dataFile) {
    QFile log(dataFile + QStringLiteral("-wal"));
    if (!log.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = log.read(kLogHeaderSize);
    const QByteArray frame = log.read(kFrameHeaderSize);
    // The order of the tests matters: both sizes are known to be right before sliced() cuts the
    // salts out. The last test wants one whole frame, 32 + 24 + 4096 = 4152 bytes for pages of
    // 4096.
    return isLogHeader(header) && frame.size() == kFrameHeaderSize &&
           frame.sliced(8, 8) == header.sliced(16, 8) &&
           log.size() >= kLogHeaderSize + kFrameHeaderSize + bigEndian32(header, 8);
}

JournalGuard::Belonging JournalGuard::logBelongsToFile(const QString& dataFile,
                                                       const QString& log) {
    QFile logFile(log);
    QFile database(dataFile);
    DatabaseHeader file;
    if (!logFile.open(QIODevice::ReadOnly) || !database.open(QIODevice::ReadOnly) ||
        !readDatabaseHeader(database, &file))
        return Belonging::Unknown;
    const QByteArray header = logFile.read(kLogHeaderSize);
    if (!isLogHeader(header)) return Belonging::Unknown;
    const std::uint32_t pageSize = bigEndian32(header, 8);
    if (pageSize != file.pageSize) return Belonging::Foreign;
    const QByteArray salts = header.sliced(16, 8);
    const qint64 frameSize = qint64(pageSize) + kFrameHeaderSize;
    bool otherPageCount = false;
    // Walks the frames from the start until the file ends, the salts change, the limit is reached
    // or a frame of page 1 decides.
    for (qint64 frame = 0; frame < kMostFramesRead; ++frame) {
        if (!logFile.seek(kLogHeaderSize + frame * frameSize)) break;
        // Reads 52 bytes: the frame's header and its page up to the end of the change counter.
        const QByteArray head = logFile.read(kFrameHeaderSize + kChangeCounterOffset + 4);
        if (head.size() < kFrameHeaderSize + kChangeCounterOffset + 4 || head.sliced(8, 8) != salts)
            break;
        if (bigEndian32(head, 0) == 1) {
            const std::uint32_t counter =
                bigEndian32(head, kFrameHeaderSize + kChangeCounterOffset);
            // The tie runs the other way from the journal's, since a log holds new pages, not old
            // ones: for a file at 41, a frame with 41 or 42 matches and one with 40 does not.
            return counter == file.changeCounter || counter == file.changeCounter + 1
                       ? Belonging::Matches
                       : Belonging::Foreign;
        }
        // Zero marks a frame that ends no commit and so says nothing about the file's size.
        const std::uint32_t committed = bigEndian32(head, 4);
        otherPageCount = otherPageCount || (committed != 0 && committed != file.pageCount);
    }
    // Reached when no frame of page 1 was seen. A commit with another page count tells against the
    // log; equal counts prove nothing, as two files may have the same size.
    return otherPageCount ? Belonging::Foreign : Belonging::Unknown;
}

// Both belonging tests come before takeCopies(), so a refusal leaves copies_ empty and active()
// false, even if the journal was already put in applied_.
Result JournalGuard::prepare() {
    if (hasHotJournal(file_)) {
        if (belongsToFile(file_, journal_) == Belonging::Foreign) {
            // Applying it would write another file's pages into this one. Both stay as found.
            return Result::failure(
                QStringLiteral("資料檔旁的日誌檔 %1 不屬於這個資料檔(記錄的檔案版本不符),"
                               "所以沒有套用它;資料檔和日誌檔都沒有被改動。"
                               "若這個日誌是從別處複製來的,請把它移開後再開啟 Corvilo。")
                    .arg(journal_));
        }
        applied_.append(journal_);
    }
    if (hasLog(file_)) {
        if (logBelongsToFile(file_, log_) == Belonging::Foreign) {
            return Result::failure(
                QStringLiteral("資料檔旁的預寫日誌檔 %1 不屬於這個資料檔(記錄的檔案版本或大小不符),"
                               "所以沒有套用它;資料檔和預寫日誌檔都沒有被改動。"
                               "若這個檔案是從別處複製來的,請把它移開後再開啟 Corvilo。")
                    .arg(log_));
        }
        applied_.append(log_);
    }
    if (applied_.isEmpty()) return Result::success();
    return takeCopies();
}

// Copies of the file and what would be applied to it, or the copies an earlier open that
// failed kept of the same bytes.
Result JournalGuard::takeCopies() {
    const QStringList files = QStringList{file_} + applied_;
    QString folder = RecoveredFiles::findCopies(files);
    if (folder.isEmpty()) {
        if (Result made = RecoveredFiles::makeFolder(folder); !made) return made;
        for (const QString& file : files) {
            if (Result copied = RecoveredFiles::copyInto(file, folder); !copied) {
                return Result::failure(
                    QStringLiteral("資料檔旁有上次未完成存檔留下的日誌檔 %1,但無法先複製一份保存,"
                                   "所以沒有套用它:%2")
                        .arg(applied_.join(QStringLiteral("、")), copied.error()));
            }
        }
    }
    // Set last, after the copies are all there, because active() and finish() take a folder named
    // here as a complete set.
    copies_ = folder;
    return Result::success();
}

Result JournalGuard::finish(const Result& checked, const std::function<void()>& closeFile) {
    // With no copies taken there is nothing to drop or put back, and the caller's result passes
    // through.
    if (!active()) return checked;
    const QStringList files = QStringList{file_} + applied_;
    // Looks a copy up by the file's own name, so the copies must keep their names in the folder.
    const auto copyOf = [this](const QString& file) {
        return copies_ + u'/' + QFileInfo(file).fileName();
    };
    if (checked) {
        for (const QString& file : files) QFile::remove(copyOf(file));
        // rmdir removes the folder only when it is empty, so anything else in it stays.
        QDir().rmdir(copies_);
        copies_.clear();
        return checked;
    }
    // The connection must let go before the files are replaced, or it could go on working on bytes
    // that are no longer there.
    closeFile();
    Result back = Result::success();
    // The data file goes first; after a failure the remaining files are skipped, and that first
    // error is the one reported.
    for (const QString& file : files) {
        if (back) back = RecoveredFiles::putBack(copyOf(file), file);
    }
    const QString kept = back ? QStringLiteral("檔案和日誌檔都已放回原來的樣子。")
                              : QStringLiteral("無法放回原來的檔案(%1)。").arg(back.error());
    // copies_ is not cleared on this path: the copies stay, and the message names their folder
    // whether or not the files went back.
    return Result::failure(
        QStringLiteral("資料檔旁有上次未完成存檔留下的日誌檔 %1。套用這個日誌後,資料檔沒有通過檢查"
                       "(%2),日誌可能不屬於這個檔案。%3兩者在套用前的複本保存在 %4。")
            .arg(applied_.join(QStringLiteral("、")), checked.error(), kept, copies_));
}

}  // namespace corvilo::data
