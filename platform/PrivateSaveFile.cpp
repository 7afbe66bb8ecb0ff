/*
 * Narrows a QSaveFile's temporary file to its owner while it is written, and sets the final mode
 * just before the rename.
 */
#include "PrivateSaveFile.h"

#include <sys/stat.h>

#include "PrivateFolders.h"

namespace corvilo::platform {

PrivateSaveFile::PrivateSaveFile(const QString& path) : file_(path) {}

bool PrivateSaveFile::open() {
    if (!file_.open(QIODevice::WriteOnly)) return false;
    struct stat info {};
    // fstat comes before fchmod, or the private mode would be remembered as the final one.
    if (::fstat(file_.handle(), &info) != 0 ||
        ::fchmod(file_.handle(), PrivateFolders::kFileMode) != 0) {
        file_.cancelWriting();
        return false;
    }
    // The mask drops the file type bits: 0100644 becomes 0644.
    finalMode_ = info.st_mode & 07777;
    return true;
}

bool PrivateSaveFile::commit() {
    if (::fchmod(file_.handle(), finalMode_) != 0) {
        file_.cancelWriting();
        file_.commit();  // drops the temporary file
        return false;
    }
    return file_.commit();
}

}  // namespace corvilo::platform
