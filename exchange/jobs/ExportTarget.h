#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "FileIdentity.h"
#include "Result.h"

namespace corvilo::exchange {

// The file an export writes, and what it may never be. A target path is followed through
// its symbolic links to the file it ends up naming, and that file is compared with the
// phone book's own by identity (device and inode), not by spelling: "./data.mdb", a
// symbolic or a hard link to the data file is the data file. Refused are the data file,
// the files SQLite keeps beside it (-journal, -wal, -shm) and our lock file, anything
// inside the folders given as the phone book's, and anything that exists and is not a
// regular file (a device such as /dev/full, a FIFO, a socket): only a regular file is
// ever replaced.
class ExportTarget {
public:
    // `dataFile` the data file's native path; `folders` the folders whose contents belong
    // to the phone book (with their subfolders).
    ExportTarget(const QString& dataFile, const QStringList& folders);

    // The path to write, with its links followed; a failure, in the program's words, when
    // the export may not write there.
    platform::Result resolve(const QString& target, QString* resolved) const;

private:
    static QString followLinks(const QString& target);
    bool isCompanion(const QString& resolved) const;
    bool isInsideFolders(const QString& folder) const;

    QString dataFile_;
    std::optional<platform::FileIdentity> dataIdentity_;
    std::optional<platform::FileIdentity> dataFolder_;
    QList<platform::FileIdentity> folders_;
};

}  // namespace corvilo::exchange
