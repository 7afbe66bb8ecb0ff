// WindowsPath::toNative over a prefix holding a few folders in mixed letter case: it never
// crashes, answers the same twice, keeps a drive's path inside that drive's folder, and
// finds what exists whatever the letter case of the ASCII path it is given.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Require.h"
#include "WindowsPath.h"

using corvilo::platform::WindowsPath;

using corvilo::fuzz::require;

namespace {

void makeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
}

// ASCII letters in the other case; false when the text is not plain ASCII, or holds a
// character that is not a Windows separator but separates here ("/"), or U+0000.
bool swapAsciiCase(const QString& text, QString& swapped) {
    swapped = text;
    for (QChar& c : swapped) {
        if (c.unicode() >= 0x80 || c == u'/' || c == u'\0') return false;
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - 32);
        } else if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const QString prefix = QDir::tempPath() + QStringLiteral("/corvilo-fuzz-prefix");
    QDir(prefix).removeRecursively();
    for (const char* folder :
         {"drive_c/Corvilo/Data", "drive_c/corvilo/data", "drive_c/Program Files/Corvilo",
          "drive_c/WINDOWS/System32", "drive_d/Backup"}) {
        if (!QDir().mkpath(prefix + u'/' + QString::fromLatin1(folder))) std::abort();
    }
    makeFile(prefix + QStringLiteral("/drive_c/Corvilo/Data/data.mdb"));
    makeFile(prefix + QStringLiteral("/drive_c/Program Files/Corvilo/Corvilo"));
    makeFile(prefix + QStringLiteral("/drive_c/Program Files/Corvilo/ReadMe.txt"));
    makeFile(prefix + QStringLiteral("/drive_d/Backup/DATA.MDB"));
    qputenv("CORVILO_PREFIX", prefix.toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString native = WindowsPath::toNative(path);
    require(WindowsPath::toNative(path) == native);

    const QString drive = WindowsPath::driveFolder(path);
    if (!drive.isEmpty()) {
        require(drive.startsWith(WindowsPath::prefix() + u'/'));
        require(native.startsWith(drive));
    }

    QString swapped;
    if (swapAsciiCase(path, swapped) && QFileInfo::exists(native)) {
        require(QFileInfo::exists(WindowsPath::toNative(swapped)));
    }
    return 0;
}
