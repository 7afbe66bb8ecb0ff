#pragma once

#include <sys/types.h>

#include <QSaveFile>
#include <QString>

namespace corvilo::platform {

// A file written beside its target and renamed into place once complete (QSaveFile), that
// nobody but its owner can read while it is written: the half-written file is 0600 whatever
// the umask. Only commit() gives it its final mode, the one QSaveFile chose: that of the
// file it replaces, or for a new file what the umask leaves of 0666.
class PrivateSaveFile {
public:
    explicit PrivateSaveFile(const QString& path);

    // Opens the temporary file for writing; false when it cannot be made.
    bool open();
    qint64 write(const QByteArray& data) { return file_.write(data); }
    // Gives the file its final mode and renames it into place; false when either fails.
    bool commit();
    QString errorString() const { return file_.errorString(); }

private:
    QSaveFile file_;
    mode_t finalMode_ = 0;
};

}  // namespace corvilo::platform
