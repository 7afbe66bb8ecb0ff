#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

namespace corvilo::test {

// A fresh, empty folder set as CORVILO_PREFIX for as long as the object lives, with helpers
// that lay out files under it. The previous value comes back on destruction.
class TemporaryPrefix {
public:
    TemporaryPrefix()
        : saved_(qgetenv("CORVILO_PREFIX")),
          hadValue_(qEnvironmentVariableIsSet("CORVILO_PREFIX")) {
        qputenv("CORVILO_PREFIX", QFile::encodeName(dir_.path()));
    }
    ~TemporaryPrefix() {
        if (hadValue_) {
            qputenv("CORVILO_PREFIX", saved_);
        } else {
            qunsetenv("CORVILO_PREFIX");
        }
    }
    TemporaryPrefix(const TemporaryPrefix&) = delete;
    TemporaryPrefix& operator=(const TemporaryPrefix&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString native(const QString& relative) const { return dir_.path() + u'/' + relative; }

    // Creates a folder, with its parents, or (for a name not ending in "/") a file holding
    // `contents`, with the folders it needs.
    bool create(const QString& relative, const QByteArray& contents = QByteArray()) const {
        const QString full = native(relative);
        if (relative.endsWith(u'/')) return QDir().mkpath(full);
        if (!QDir().mkpath(QFileInfo(full).absolutePath())) return false;
        QFile file(full);
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }

    QByteArray contents(const QString& relative) const {
        QFile file(native(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every name in a folder, hidden ones included.
    QStringList entries(const QString& relativeFolder) const {
        return QDir(native(relativeFolder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool hadValue_;
};

}  // namespace corvilo::test
