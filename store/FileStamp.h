#pragma once

#include <cstdint>

namespace corvilo::data {

// What an SQLite file's header says about its last write: the change counter, which SQLite
// moves once for each write transaction that changes a file in rollback-journal mode, the
// schema cookie, which every change of the schema moves (VACUUM and a restored backup
// included), and whether the file is in rollback-journal mode at all (in WAL mode the
// counter stands still while the file changes).
struct FileStamp {
    std::uint32_t changeCounter = 0;
    std::uint32_t schemaCookie = 0;
    bool rollbackJournal = false;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace corvilo::data
