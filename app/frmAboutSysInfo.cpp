// The About box's start of the system information tool and its registry lookups.
#include <array>

#include "FileSystem.h"
#include "MessageBox.h"
#include "ProgramStarter.h"
#include "Registry.h"
#include "WindowsPath.h"
#include "frmAbout.h"

namespace corvilo {

using corvilo::platform::Registry;

namespace {

// Query value, set value, create sub-key, enumerate sub-keys, notify, create link and
// read control: the access the lookups ask for.
constexpr std::uint32_t kKeyAccess = 0x2003F;
constexpr std::uint32_t kBufferSize = 1024;
constexpr std::uint32_t kTextValue = 1;
constexpr std::uint32_t kNumberValue = 4;

// "&h" and two upper-case hexadecimal digits for each byte, from the last to the first.
QString hexadecimalFromLast(const QByteArray& data) {
    QString text = QStringLiteral("&h");
    for (qsizetype i = data.size() - 1; i >= 0; --i) {
        text += QStringLiteral("%1")
                    .arg(static_cast<unsigned char>(data.at(i)), 2, 16, QLatin1Char('0'))
                    .toUpper();
    }
    return text;
}

bool startTool(const QString& path) {
    return corvilo::platform::ProgramStarter::startProgram(
               path, corvilo::platform::ProgramStarter::kNormalFocus)
        .ok();
}

}  // namespace

bool frmAbout::GetKeyValue(std::uint32_t keyRoot, const QString& keyName, const QString& subKeyRef,
                           QString& keyVal) {
    Registry registry;
    Registry::Handle key = 0;
    if (registry.openKey(keyRoot, keyName.toLocal8Bit(), 0, kKeyAccess, &key) !=
        Registry::kSuccess) {
        keyVal.clear();
        return false;
    }

    std::array<unsigned char, kBufferSize> buffer{};
    std::uint32_t size = kBufferSize;
    std::uint32_t type = 0;
    if (registry.queryValue(key, subKeyRef.toLocal8Bit(), &type, buffer.data(), &size) !=
        Registry::kSuccess) {
        keyVal.clear();
        registry.closeKey(key);
        return false;
    }

    QByteArray data(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(size));
    if (data.endsWith('\0')) data.chop(1);
    if (type == kTextValue) {
        keyVal = QString::fromLocal8Bit(data);
    } else if (type == kNumberValue) {
        keyVal = hexadecimalFromLast(data);  // kept in its "&h" form
    }
    registry.closeKey(key);
    return true;
}

void frmAbout::StartSysInfo() {
    QString path;
    if (GetKeyValue(Registry::kLocalMachine,
                    QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), path)) {
        if (startTool(path)) return;
    } else if (GetKeyValue(Registry::kLocalMachine,
                           QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                           QStringLiteral("MSINFO"), path)) {
        // "\MSINFO32.EXE" after a Windows folder; after a native one the separator is "/".
        path = corvilo::platform::WindowsPath::inFolder(path, QStringLiteral("MSINFO32.EXE"));
        if (corvilo::platform::FileSystem::fileExists(path) && startTool(path)) return;
    }
    corvilo::platform::MessageBox::show(QStringLiteral("目前無法提供系統資訊"),
                                        corvilo::platform::kStyleOk);
}

}  // namespace corvilo
