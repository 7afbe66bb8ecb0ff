#include "WindowsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace corvilo::platform {

namespace {

// "C:" or "c:" at the start of the text: the drive letter, else a null character.
QChar driveLetterOf(const QString& windowsPath) {
    if (windowsPath.size() >= 2 && windowsPath.at(1) == u':' && windowsPath.at(0).isLetter() &&
        windowsPath.at(0).unicode() < 0x80) {
        return windowsPath.at(0);
    }
    return QChar();
}

QString joined(const QString& folder, const QString& name) {
    if (folder.endsWith(u'/')) return folder + name;
    return folder + u'/' + name;
}

bool entryExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link is still an entry
}

// The entry of `folder` that `name` names without regard to case: the exact spelling if it
// exists, else the first other-case spelling in code-point order, else nothing.
QString matchingEntry(const QString& folder, const QString& name) {
    if (entryExists(joined(folder, name))) return name;
    QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // Code-point order, so that the choice does not depend on the locale.
    std::sort(entries.begin(), entries.end());
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
    }
    return QString();
}

// The last component: our executables carry no ".exe", so a missing "x.exe" means "x".
QString lastEntry(const QString& folder, const QString& name) {
    QString match = matchingEntry(folder, name);
    if (!match.isEmpty()) return match;
    static const QString exe = QStringLiteral(".exe");
    if (name.size() > exe.size() && name.endsWith(exe, Qt::CaseInsensitive)) {
        const QString stem = name.chopped(exe.size());
        const QString stemMatch = matchingEntry(folder, stem);
        return stemMatch.isEmpty() ? stem : stemMatch;
    }
    return name;
}

}  // namespace

namespace {

// The raw bytes of an environment variable survive the trip through a QString.
bool roundTrips(const QByteArray& raw) {
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

Result bytesRefused(const char* variable, const QByteArray& raw) {
    return Result::failure(
        QStringLiteral("環境變數 %1 的路徑含有無法辨識的位元組(不是 UTF-8 文字):%2\n"
                       "Corvilo 無法確定資料檔在哪個資料夾,為了不把資料寫到別的地方,程式不會繼續。")
            .arg(QString::fromLatin1(variable), QString::fromLatin1(raw.toPercentEncoding("/"))));
}

}  // namespace

Result WindowsPath::checkPrefix() {
    const QByteArray own = qgetenv("CORVILO_PREFIX");
    if (!own.isEmpty())
        return roundTrips(own) ? Result::success() : bytesRefused("CORVILO_PREFIX", own);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(dataHome))) {
        return roundTrips(dataHome) ? Result::success() : bytesRefused("XDG_DATA_HOME", dataHome);
    }
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty()) {
        return Result::failure(
            QStringLiteral("沒有設定環境變數 HOME(也沒有 CORVILO_PREFIX 或 XDG_DATA_HOME),"
                           "Corvilo 找不到存放資料檔的資料夾,程式不會繼續。"));
    }
    return roundTrips(home) ? Result::success() : bytesRefused("HOME", home);
}

bool WindowsPath::isDrivePath(const QString& path) {
    return !driveLetterOf(path).isNull();
}

QString WindowsPath::inFolder(const QString& folder, const QString& name) {
    return folder + (isDrivePath(folder) ? u'\\' : u'/') + name;
}

QString WindowsPath::prefix() {
    const QString own = qEnvironmentVariable("CORVILO_PREFIX");
    if (!own.isEmpty()) return QDir::cleanPath(own);
    // The XDG rules ignore a relative XDG_DATA_HOME.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)) {
        return QDir::cleanPath(dataHome) + QStringLiteral("/corvilo");
    }
    return QDir::homePath() + QStringLiteral("/.local/share/corvilo");
}

QString WindowsPath::driveFolder(const QString& windowsPath) {
    const QChar drive = driveLetterOf(windowsPath);
    if (drive.isNull()) return QString();
    return prefix() + QStringLiteral("/drive_") + drive.toLower();
}

QString WindowsPath::toNative(const QString& windowsPath) {
    QString rest;
    QString native = driveFolder(windowsPath);
    if (!native.isEmpty()) {
        rest = windowsPath.mid(2);
    } else {
        // A native path: only its last component is a Windows name.
        const qsizetype slash = windowsPath.lastIndexOf(u'/');
        if (slash < 0) return windowsPath;
        const QString name = windowsPath.mid(slash + 1);
        if (name.isEmpty()) return windowsPath;
        const QString folder = slash == 0 ? QStringLiteral("/") : windowsPath.left(slash);
        return windowsPath.left(slash + 1) + lastEntry(folder, name);
    }

    const QStringList components = rest.split(u'\\', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& name = components.at(i);
        const bool last = i == components.size() - 1;
        QString entry = last ? lastEntry(native, name) : matchingEntry(native, name);
        if (entry.isEmpty()) entry = name;
        native = joined(native, entry);
    }
    return native;
}

}  // namespace corvilo::platform
