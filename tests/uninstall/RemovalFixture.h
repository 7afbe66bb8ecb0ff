#pragma once

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>

#include "ProgramFolder.h"
#include "TemporaryPrefix.h"

namespace corvilo::test {

// A temporary drive C: (CORVILO_PREFIX/drive_c) and a program folder under the same
// prefix, laid out from a list of relative names, with a snapshot of everything under the
// prefix to compare before and after a removal.
class RemovalFixture {
public:
    // `programFolder` is relative to the prefix; the uninstaller is told it is its own.
    explicit RemovalFixture(const QString& programFolder = QStringLiteral("program"))
        : programFolder_(programFolder) {
        corvilo::platform::ProgramFolder::setOverride(prefix_.native(programFolder));
    }
    ~RemovalFixture() { corvilo::platform::ProgramFolder::setOverride(QString()); }
    RemovalFixture(const RemovalFixture&) = delete;
    RemovalFixture& operator=(const RemovalFixture&) = delete;

    // The usual installation after a first start: the data file, and the program folder
    // with the two programs, the shipped data file and the ReadMe.
    QStringList installed() const {
        const QString folder = programFolder_ + u'/';
        return {QStringLiteral("drive_c/Corvilo/Data/data.mdb"),
                folder + QStringLiteral("ReadMe.txt"), folder + QStringLiteral("data.mdb"),
                folder + QStringLiteral("Corvilo"), folder + QStringLiteral("CorviloRemove")};
    }

    // Names ending in "/" are folders; every file holds its own name, so that a file that
    // survives can be told apart from one made again.
    bool lay(const QStringList& names) const {
        if (!prefix_.isValid() || !prefix_.create(programFolder_ + u'/')) return false;
        for (const QString& name : names) {
            if (!prefix_.create(name, name.endsWith(u'/') ? QByteArray() : name.toUtf8())) {
                return false;
            }
        }
        return true;
    }

    // Every entry under the prefix, folders with a trailing "/", with each file's bytes.
    QMap<QString, QByteArray> snapshot() const {
        QMap<QString, QByteArray> entries;
        QDirIterator it(prefix_.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString relative = QDir(prefix_.path()).relativeFilePath(info.filePath());
            if (info.isDir() && !info.isSymLink()) {
                entries.insert(relative + u'/', QByteArray());
            } else {
                QFile file(info.filePath());
                entries.insert(relative,
                               file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
            }
        }
        return entries;
    }

    QString native(const QString& relative) const { return prefix_.native(relative); }
    QString programFolder() const { return prefix_.native(programFolder_); }
    QString prefix() const { return prefix_.path(); }

private:
    TemporaryPrefix prefix_;
    QString programFolder_;
};

}  // namespace corvilo::test
