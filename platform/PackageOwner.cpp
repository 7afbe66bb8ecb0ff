#include "PackageOwner.h"

#include <QProcess>
#include <QStandardPaths>

namespace corvilo::platform {

namespace {

QString& databaseFolder() {
    static QString folder;
    return folder;
}

// dpkg-query -S answers "PACKAGE: PATH" (or "PACKAGE1, PACKAGE2: PATH" for a path that
// several packages share, such as a folder); the first package is the one named.
std::optional<QString> firstPackage(const QString& answer) {
    const qsizetype colon = answer.indexOf(QStringLiteral(": "));
    if (colon <= 0) return std::nullopt;
    QString package = answer.left(colon).section(u',', 0, 0).trimmed();
    // "diversion by …" and the like are not packages.
    if (package.contains(u' ')) return std::nullopt;
    return package;
}

}  // namespace

void PackageOwner::setDatabaseFolder(const QString& folder) {
    databaseFolder() = folder;
}

std::optional<QString> PackageOwner::packageOf(const QString& path) {
    const QString dpkgQuery = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    if (dpkgQuery.isEmpty()) return std::nullopt;
    QStringList arguments;
    if (!databaseFolder().isEmpty()) arguments << QStringLiteral("--admindir=") + databaseFolder();
    arguments << QStringLiteral("--search") << QStringLiteral("--") << path;
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(dpkgQuery, arguments, QIODevice::ReadOnly);
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0)
        return std::nullopt;
    const QStringList lines =
        QString::fromLocal8Bit(query.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // A search pattern matches more than the path; only the path itself counts. A
        // diverted file's diversion is listed before the package that holds it.
        if (!line.endsWith(QStringLiteral(": ") + path)) continue;
        if (std::optional<QString> package = firstPackage(line)) return package;
    }
    return std::nullopt;
}

}  // namespace corvilo::platform
