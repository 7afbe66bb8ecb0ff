#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace corvilo::test {

// A folder of stand-in desktop tools (small shell scripts) that is the whole PATH for as
// long as the object lives, so that a test decides which tools exist and what they answer.
// Each tool records its arguments, one per line, in <name>.args beside it.
class FakeTools {
public:
    FakeTools() : savedPath_(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(dir_.path())); }
    ~FakeTools() { qputenv("PATH", savedPath_); }
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path(const QString& name) const { return dir_.path() + u'/' + name; }

    // A tool that records its arguments, prints `output` and exits with `exitCode`.
    bool add(const QString& name, const QByteArray& output = QByteArray(), int exitCode = 0) const {
        return writeTool(path(name), output, exitCode);
    }

    // The same tool at any path; it records its arguments in <path>.args.
    static bool writeTool(const QString& toolPath, const QByteArray& output = QByteArray(),
                          int exitCode = 0) {
        const QByteArray script =
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.part\"\n/bin/mv \"$0.args.part\" "
            "\"$0.args\"\n"
            "printf '%s' '" +
            output + "'\nexit " + QByteArray::number(exitCode) + "\n";
        QFile file(toolPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size()) return false;
        file.close();
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The arguments the tool was started with, once it has written them; waits up to 10 s
    // for a tool started without waiting.
    QStringList argumentsOf(const QString& name) const { return argumentsAt(path(name)); }
    static QStringList argumentsAt(const QString& toolPath) {
        QFile file(toolPath + QStringLiteral(".args"));
        const QDeadlineTimer deadline(10000);
        while (!file.exists() && !deadline.hasExpired()) QThread::msleep(10);
        if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("<never started>")};
        QStringList arguments = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!arguments.isEmpty() && arguments.last().isEmpty()) arguments.removeLast();
        return arguments;
    }
    bool wasStarted(const QString& name) const {
        return QFile::exists(path(name) + QStringLiteral(".args"));
    }

private:
    QTemporaryDir dir_;
    QByteArray savedPath_;
};

}  // namespace corvilo::test
