/*
 * Answers registry calls from export files held in memory. openKey() loads the files on its first
 * use with a valid parent, turns parent and subkey into one lower-case path and hands out a handle
 * for it; queryValue() goes from handle to path to value, and closeKey() forgets the handle. Paths
 * and value names must be lower-cased here just as RegistryExport does, or lookups miss. The
 * observer and the machine file override are shared by the whole process; the rest belongs to one
 * Registry object.
 */
#include "Registry.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "BoundedFile.h"
#include "WindowsPath.h"

namespace corvilo::platform {

namespace {

// The one piece of global state: the observer a test installs.
Registry::Observer& installedObserver() {
    static Registry::Observer observer;
    return observer;
}

void notify(Registry::HandleEvent event, Registry::Handle handle) {
    // A copy, so that an observer may install another one while it runs.
    const Registry::Observer observer = installedObserver();
    if (observer) observer(event, handle);
}

// The name a root key has in an export file, or an empty text for a handle that is no root.
QString rootName(Registry::Handle handle) {
    switch (handle) {
        case Registry::kClassesRoot:
            // Lower case, as in the parsed paths, so that root and subkey join into a map key.
            return QStringLiteral("hkey_classes_root");
        case Registry::kCurrentUser:
            return QStringLiteral("hkey_current_user");
        case Registry::kLocalMachine:
            return QStringLiteral("hkey_local_machine");
        case Registry::kUsers:
            return QStringLiteral("hkey_users");
        case Registry::kCurrentConfig:
            return QStringLiteral("hkey_current_config");
        default:
            return QString();
    }
}

}  // namespace

Registry::Observer Registry::setObserver(Observer observer) {
    Observer previous = std::move(installedObserver());
    installedObserver() = std::move(observer);
    return previous;
}

QString Registry::defaultFile() {
    return WindowsPath::prefix() + QStringLiteral("/system.reg");
}

namespace {

// An empty path means that no override is set.
QString& machineFileOverride() {
    static QString path;
    return path;
}

}  // namespace

QString Registry::machineFile() {
    const QString& own = machineFileOverride();
    return own.isEmpty() ? QStringLiteral(CORVILO_SYSTEM_REG) : own;
}

void Registry::setMachineFileOverride(const QString& nativePath) {
    machineFileOverride() = nativePath;
}

QStringList Registry::defaultFiles() {
    return {defaultFile(), machineFile()};
}

Registry::Registry(QStringList nativePaths) : paths_(std::move(nativePaths)) {}

// Keys left open are closed here, as the system closes them when a process ends.
Registry::~Registry() {
    while (!openKeys_.empty()) closeKey(openKeys_.begin()->first);
}

void Registry::loadOnce() {
    if (loaded_) return;
    // Set before reading, so that absent or unreadable files are not tried again at each open.
    loaded_ = true;
    for (const QString& path : std::as_const(paths_)) {
        const std::optional<QByteArray> contents = BoundedFile::read(path, kFileLimitBytes);
        if (!contents) continue;
        // insert() keeps a key an earlier file gave.
        RegistryExport::Keys keys = RegistryExport::parse(*contents);
        // Whole keys are kept, not merged: if the first file gives a key only value a and the
        // second gives it a and b, b is not found.
        keys_.insert(std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    }
}

bool Registry::keyExists(const QString& normalizedPath) const {
    if (keys_.count(normalizedPath) != 0) return true;
    const QString below = normalizedPath + u'\\';
    // The map is sorted, so the first path not less than "foo\" is below foo if any path is. The
    // backslash keeps foobar from counting as a child of foo.
    const auto next = keys_.lower_bound(below);
    return next != keys_.end() && next->first.startsWith(below);
}

long Registry::openKey(Handle parent, const QByteArray& subKey, std::uint32_t options,
                       std::uint32_t access, Handle* opened) {
    Q_UNUSED(options);
    Q_UNUSED(access);  // the file is only read; every access is granted
    if (opened == nullptr) return kInvalidParameter;
    QString parentPath = rootName(parent);
    if (parentPath.isEmpty()) {
        const auto open = openKeys_.find(parent);
        if (open == openKeys_.end()) return kInvalidHandle;
        parentPath = open->second;
    }
    loadOnce();
    const QString below = RegistryExport::normalizedPath(QString::fromLocal8Bit(subKey));
    // An empty subkey opens the parent itself again, under a handle of its own that needs its own
    // close.
    const QString path = below.isEmpty() ? parentPath : parentPath + u'\\' + below;
    if (!keyExists(path)) return kFileNotFound;
    // Counted up from 0x100, far from the root handles, which start at 0x80000000.
    const Handle handle = nextHandle_++;
    openKeys_.emplace(handle, path);
    *opened = handle;
    notify(HandleEvent::Opened, handle);
    return kSuccess;
}

long Registry::queryValue(Handle key, const QByteArray& valueName, std::uint32_t* type,
                          unsigned char* data, std::uint32_t* size) {
    const auto open = openKeys_.find(key);
    if (open == openKeys_.end()) return kInvalidHandle;
    if (data != nullptr && size == nullptr) return kInvalidParameter;

    const auto values = keys_.find(open->second);
    // A key that exists only through a key below it can be open yet has no entry here, so it holds
    // no values.
    if (values == keys_.end()) return kFileNotFound;
    const auto value = values->second.find(QString::fromLocal8Bit(valueName).toLower());
    if (value == values->second.end()) return kFileNotFound;

    const RegistryExport::Value& found = value->second;
    const auto needed = static_cast<std::uint32_t>(found.data.size());
    if (type != nullptr) *type = found.type;
    if (size == nullptr) return kSuccess;
    // The caller's room is saved before *size is overwritten. Text abc needs 4 bytes with its
    // zero: room 3 gives kMoreData and *size 4, while a null buffer gives kSuccess and *size 4.
    const std::uint32_t room = *size;
    *size = needed;
    if (data == nullptr) return kSuccess;
    if (needed > room) return kMoreData;
    if (needed > 0) std::memcpy(data, found.data.constData(), needed);
    return kSuccess;
}

long Registry::closeKey(Handle key) {
    // Roots are not in openKeys_, so closing one, or closing a handle twice, gives kInvalidHandle
    // and no event.
    if (openKeys_.erase(key) == 0) return kInvalidHandle;
    notify(HandleEvent::Closed, key);
    return kSuccess;
}

}  // namespace corvilo::platform
