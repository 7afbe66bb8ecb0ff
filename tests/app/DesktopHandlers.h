#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

namespace corvilo::test {

// The real xdg-utils over a desktop of the test's making: empty XDG folders, a generic
// desktop with a display, and no browser to fall back on, so that a scheme has a handler
// only when the test registers one. Restores the environment when it goes.
class DesktopHandlers {
public:
    DesktopHandlers() {
        set("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")));
        set("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")));
        set("XDG_DATA_DIRS", dir_.filePath(QStringLiteral("system")));
        set("XDG_CURRENT_DESKTOP", QStringLiteral("X-Generic"));
        set("WAYLAND_DISPLAY", QStringLiteral("corvilo-test"));  // xdg-open wants a display
        set("BROWSER", QStringLiteral("corvilo-no-such-browser"));
        QDir().mkpath(dir_.filePath(QStringLiteral("config")));
        QDir().mkpath(dir_.filePath(QStringLiteral("data/applications")));
    }
    ~DesktopHandlers() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull()) {
                qunsetenv(name.constData());
            } else {
                qputenv(name.constData(), value);
            }
        }
    }
    DesktopHandlers(const DesktopHandlers&) = delete;
    DesktopHandlers& operator=(const DesktopHandlers&) = delete;

    bool isValid() const { return dir_.isValid(); }

    // Registers a handler of the scheme: a program that records the URI it gets and exits
    // with `exitCode`.
    bool registerHandler(const QByteArray& scheme, int exitCode) {
        const QString program = dir_.filePath(QString::fromLatin1("handle-" + scheme));
        const QByteArray script = "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.uri\"\nexit " +
                                  QByteArray::number(exitCode) + "\n";
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + scheme +
                                 "\nExec=" + QFile::encodeName(program) + " %u\n";
        mimeApps_ += "x-scheme-handler/" + scheme + "=corvilo-" + scheme + ".desktop\n";
        return write(program, script, true) &&
               write(dir_.filePath(
                         QString::fromLatin1("data/applications/corvilo-" + scheme + ".desktop")),
                     entry, false) &&
               write(dir_.filePath(QStringLiteral("config/mimeapps.list")),
                     "[Default Applications]\n" + mimeApps_, false);
    }

    // The URI the scheme's handler was given, or an empty text.
    QString uriGiven(const QByteArray& scheme) const {
        QFile file(dir_.filePath(QString::fromLatin1("handle-" + scheme + ".uri")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void set(const char* name, const QString& value) {
        saved_.emplace(QByteArray(name),
                       qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value.toUtf8());
    }
    static bool write(const QString& path, const QByteArray& text, bool executable) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return false;
        file.close();
        return !executable ||
               file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir_;
    QByteArray mimeApps_;
    std::map<QByteArray, QByteArray> saved_;
};

}  // namespace corvilo::test
