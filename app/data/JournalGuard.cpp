/*
 * Protects a data file from the rollback SQLite performs when it first reads a file with a
 * leftover journal. prepare() has to run before the file is opened: it detects such a journal,
 * refuses one whose change counter does not fit the file, and otherwise copies both files into a
 * recovery folder. finish() then takes the result of the check made after opening and either
 * deletes the copies or puts them back. The folder path in copies_ links the two calls; while it
 * is empty, finish() passes the result through.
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

JournalGuard::JournalGuard(QString dataFile)
    : file_(std::move(dataFile)), journal_(file_ + QStringLiteral("-journal")) {}

bool JournalGuard::hasHotJournal(const QString& dataFile) {
    const QFileInfo journal(dataFile + QStringLiteral("-journal"));
    if (!journal.isFile() || journal.size() == 0) return false;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    bool hot = false;
    if (rc == SQLITE_OK) {
        // Without extended codes the query would return plain SQLITE_READONLY (8), which never
        // equals SQLITE_READONLY_ROLLBACK (776).
        sqlite3_extended_result_codes(db, 1);
        // Opening alone does not read the file; this query forces the read at which SQLite notices
        // the journal.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        hot = rc == SQLITE_READONLY_ROLLBACK;
    }
    sqlite3_close(db);
    return hot;
}

namespace {

// Returns 0 when fewer than four bytes remain at the offset, so a truncated journal header fails
// the sector and page size limits in belongsToFile(). The cast through unsigned char keeps bytes
// of 0x80 and above from being sign-extended.
std::uint32_t bigEndian32(const QByteArray& bytes, qsizetype at) {
    if (at < 0 || at + 4 > bytes.size()) return 0;
    const auto byte = [&](qsizetype i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i)));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

constexpr qsizetype kChangeCounterOffset = 24;  // in the database header, on page 1

}  // namespace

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
    if (sector < 32 || sector > 65536 || pageSize < 512 || pageSize > 65536)
        return Belonging::Unknown;
    const std::uint32_t fileCounter =
        bigEndian32(database.read(kChangeCounterOffset + 4), kChangeCounterOffset);
    // The records of the first segment: page number, page, checksum. Page 1 comes in the
    // first segment of any save, since every save changes the counter on it.
    const qint64 recordSize = qint64(pageSize) + 8;
    // With no usable record count, it is derived from the file size: 8720 bytes, a 512-byte sector
    // and 4096-byte pages give (8720 - 512) / 4104 = 2 records.
    const qint64 count = records == 0 || records == 0xFFFFFFFFu
                             ? (journalFile.size() - sector) / recordSize
                             : records;
    for (qint64 i = 0; i < count && i < 100000; ++i) {
        if (!journalFile.seek(sector + i * recordSize)) break;
        const QByteArray record = journalFile.read(4 + kChangeCounterOffset + 4);
        if (record.size() < 4 + kChangeCounterOffset + 4) break;
        if (bigEndian32(record, 0) != 1) continue;
        const std::uint32_t journalCounter = bigEndian32(record, 4 + kChangeCounterOffset);
        // A journal counter of 41 matches a file at 41 or 42; a file at 43 makes it foreign.
        return journalCounter == fileCounter || journalCounter + 1 == fileCounter
                   ? Belonging::Matches
                   : Belonging::Foreign;
    }
    return Belonging::Unknown;
}

Result JournalGuard::prepare() {
    if (!hasHotJournal(file_)) return Result::success();
    // Only Foreign stops here; an Unknown journal goes on, covered by the copies.
    if (belongsToFile(file_, journal_) == Belonging::Foreign) {
        // Applying it would write another file's pages into this one. Both stay as found.
        return Result::failure(
            QStringLiteral("資料檔旁的日誌檔 %1 不屬於這個資料檔(記錄的檔案版本不符),"
                           "所以沒有套用它;資料檔和日誌檔都沒有被改動。"
                           "若這個日誌是從別處複製來的,請把它移開後再開啟 Corvilo。")
                .arg(journal_));
    }
    QString folder;
    if (Result made = RecoveredFiles::makeFolder(folder); !made) return made;
    for (const QString& file : {file_, journal_}) {
        if (Result copied = RecoveredFiles::copyInto(file, folder); !copied) {
            return Result::failure(
                QStringLiteral("資料檔旁有上次未完成存檔留下的日誌檔 %1,但無法先複製一份保存,"
                               "所以沒有套用它:%2")
                    .arg(journal_, copied.error()));
        }
    }
    // Set only once both copies exist, so after a failed copy active() stays false and finish()
    // restores nothing.
    copies_ = folder;
    return Result::success();
}

Result JournalGuard::finish(const Result& checked, const std::function<void()>& closeFile) {
    if (!active()) return checked;
    const QString fileCopy = copies_ + u'/' + QFileInfo(file_).fileName();
    const QString journalCopy = copies_ + u'/' + QFileInfo(journal_).fileName();
    if (checked) {
        QFile::remove(fileCopy);
        QFile::remove(journalCopy);
        QDir().rmdir(copies_);
        copies_.clear();
        return checked;
    }
    // The file must be closed before its contents are replaced underneath the connection.
    closeFile();
    Result back = RecoveredFiles::putBack(fileCopy, file_);
    // The journal goes back only if the data file did, so it is not set beside a file that was not
    // restored.
    if (back) back = RecoveredFiles::putBack(journalCopy, journal_);
    const QString kept = back ? QStringLiteral("檔案和日誌檔都已放回原來的樣子。")
                              : QStringLiteral("無法放回原來的檔案(%1)。").arg(back.error());
    return Result::failure(
        QStringLiteral("資料檔旁有上次未完成存檔留下的日誌檔 %1。套用這個日誌後,資料檔沒有通過檢查"
                       "(%2),日誌可能不屬於這個檔案。%3兩者在套用前的複本保存在 %4。")
            .arg(journal_, checked.error(), kept, copies_));
}

}  // namespace corvilo::data
