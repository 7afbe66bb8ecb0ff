#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>

#include "RegistryExport.h"

namespace corvilo::platform {

// The machine-wide registry as Windows registry exports ("Windows Registry Editor Version
// 5.00"): the user's file system.reg under CORVILO_PREFIX, then the machine-wide one
// installed with the program; where both name a key, the user's file gives it. Each file is
// read only when it is a regular file of at most kFileLimitBytes. Keys, value names and data are
// read in the same way as the Windows calls that they stand in for (RegOpenKeyEx,
// RegQueryValueEx, RegCloseKey): texts in the locale's 8-bit encoding, results as Windows
// error codes, and a handle for each opened key that the caller must close.
//
// Value data in the file:
//   "text"          type 1, the text in the locale's encoding plus a terminating zero byte
//   dword:0000abcd  type 4, four bytes, little-endian
//   hex:01,02       type 3, the bytes given
//   hex(N):01,02    type N (hexadecimal), the bytes given
// A line ending in a backslash continues on the next line.
class Registry {
public:
    using Handle = std::uint32_t;

    static constexpr Handle kClassesRoot = 0x80000000u;
    static constexpr Handle kCurrentUser = 0x80000001u;
    static constexpr Handle kLocalMachine = 0x80000002u;
    static constexpr Handle kUsers = 0x80000003u;
    static constexpr Handle kCurrentConfig = 0x80000005u;

    static constexpr long kSuccess = 0;
    static constexpr long kFileNotFound = 2;   // no such key or value
    static constexpr long kInvalidHandle = 6;  // not an open key or a root
    static constexpr long kInvalidParameter = 87;
    static constexpr long kMoreData = 234;  // the buffer is too small for the data

    // Every open and close, for tests that check that each opened key is closed.
    enum class HandleEvent { Opened, Closed };
    using Observer = std::function<void(HandleEvent, Handle)>;
    // Installs an observer; an empty one removes it. Returns the previous observer.
    static Observer setObserver(Observer observer);

    // An export larger than this is not read: the registry it stands for is a few keys.
    static constexpr qint64 kFileLimitBytes = qint64{4} * 1024 * 1024;

    // $CORVILO_PREFIX/system.reg.
    static QString defaultFile();
    // The machine-wide export installed with the program, or the one a test named.
    static QString machineFile();
    // Names another machine-wide file (for tests); an empty text restores the installed one.
    static void setMachineFileOverride(const QString& nativePath);
    // The user's file, then the machine's.
    static QStringList defaultFiles();

    // A registry over the export files `nativePaths`, read when a key is first opened; a
    // key comes from the first file that names it. A missing or unreadable file, one that
    // is not a regular file or too large, or one without the export header, holds no keys.
    explicit Registry(QStringList nativePaths = defaultFiles());
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens `subKey` (backslash-separated, any letter case) below the open key or root
    // `parent`. A key exists when the file names it or a key below it.
    long openKey(Handle parent, const QByteArray& subKey, std::uint32_t options,
                 std::uint32_t access, Handle* opened);

    // Reads the value `valueName` (empty: the key's default value) of an open key. `type`
    // and `data` may be null. On entry *size is the buffer's size in bytes; on return the
    // size of the data. When the buffer is too small nothing is written to it, the result
    // is kMoreData and *size the size needed.
    long queryValue(Handle key, const QByteArray& valueName, std::uint32_t* type,
                    unsigned char* data, std::uint32_t* size);

    long closeKey(Handle key);

    // How many keys are open now.
    int openKeyCount() const { return static_cast<int>(openKeys_.size()); }

private:
    void loadOnce();
    bool keyExists(const QString& normalizedPath) const;

    QStringList paths_;
    bool loaded_ = false;
    RegistryExport::Keys keys_;
    std::map<Handle, QString> openKeys_;  // open handle -> lower-case full path
    Handle nextHandle_ = 0x100;
};

}  // namespace corvilo::platform
