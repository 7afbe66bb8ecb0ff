/*
 * Makes owner-only folders and files with mkdir and chmod; make() lists the missing levels from
 * the deepest up, then has makeOne() create them from the top down.
 */
#include "PrivateFolders.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace corvilo::platform {

int PrivateFolders::makeOne(const QString& nativePath) {
    const QByteArray name = QFile::encodeName(nativePath);
    if (::mkdir(name.constData(), kFolderMode) != 0) return errno;
    // The umask may have taken bits the owner needs; what it left others is nothing anyway.
    ::chmod(name.constData(), kFolderMode);
    return 0;
}

bool PrivateFolders::make(const QString& nativePath) {
    QStringList missing;
    // With only /a present, /a/b/c collects /a/b/c, then /a/b.
    for (QString path = QDir::cleanPath(QDir(nativePath).absolutePath()); !QFileInfo(path).isDir();
         path = QFileInfo(path).path()) {
        if (!missing.isEmpty() && missing.last() == path) return false;  // the root is missing
        missing.append(path);
    }
    for (auto folder = missing.crbegin(); folder != missing.crend(); ++folder) {
        const int error = makeOne(*folder);
        // A folder that appeared since the climb counts as made; a plain file of that name still
        // fails.
        if (error != 0 && !(error == EEXIST && QFileInfo(*folder).isDir())) return false;
    }
    return true;
}

// The file must exist already: chmod creates nothing, so a missing one gives false.
bool PrivateFolders::restrictFile(const QString& nativePath) {
    return ::chmod(QFile::encodeName(nativePath).constData(), kFileMode) == 0;
}

}  // namespace corvilo::platform
