#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvilo::platform {

namespace {

// The one piece of state besides the message box handler: the seam for tests.
QString& overrideFolder() {
    static QString folder;
    return folder;
}

QString executableFolder() {
    if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
    // Before (or without) an application object: the kernel's name of our executable.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (executable.isEmpty()) return QString();
    return QFileInfo(executable).absolutePath();
}

}  // namespace

QString ProgramFolder::path() {
    const QString& folder = overrideFolder();
    return folder.isEmpty() ? executableFolder() : folder;
}

void ProgramFolder::setOverride(const QString& folder) {
    // cleanPath drops a trailing separator but keeps the root folder's "/".
    overrideFolder() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

}  // namespace corvilo::platform
