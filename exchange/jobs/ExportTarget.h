#pragma once

#include <QString>
#include <optional>

#include "FileIdentity.h"
#include "Result.h"

namespace corvilo::exchange {

// The file an export writes, and what it may never be. A target path is followed through
// its symbolic links to the file it ends up naming, and that file is never Corvilo's data
// file, one of the files beside it or anything inside its folders (as the data file's
// owner, DataFile, tells by identity, not by spelling), nor the file of the store the
// export reads or a file SQLite keeps beside that; and an existing target must be a regular
// file (never a device such as /dev/full, a FIFO or a socket): only a regular file is ever
// replaced.
class ExportTarget {
public:
    // `storeFile` the native path of the data file the export reads.
    explicit ExportTarget(const QString& storeFile);

    // The path to write, with its links followed; a failure, in the program's words, when
    // the export may not write there.
    platform::Result resolve(const QString& target, QString* resolved) const;

private:
    static QString followLinks(const QString& target);
    bool isStoreOrCompanion(const QString& resolved) const;

    QString storeFile_;
    std::optional<platform::FileIdentity> storeIdentity_;
    std::optional<platform::FileIdentity> storeFolder_;
};

}  // namespace corvilo::exchange
