#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>

namespace corvilo::platform {

// The keys and values of a Windows registry export file ("Windows Registry Editor Version
// 5.00", as regedit writes it), parsed into raw typed data.
class RegistryExport {
public:
    struct Value {
        std::uint32_t type = 0;
        QByteArray data;  // the raw bytes, as RegQueryValueExA hands them out
    };
    using Values = std::map<QString, Value>;  // by value name in lower case; "" = default
    using Keys = std::map<QString, Values>;   // by full key path in lower case

    // Parses the file's bytes: UTF-16LE with its byte-order mark (as regedit saves it) or
    // UTF-8. Text without the header line gives no keys. Lines that cannot be read (an
    // unknown data form, a broken quote) are skipped; a deletion ("[-key]", "name"=-)
    // removes what the file named before it.
    static Keys parse(const QByteArray& fileBytes);

    // The text of a key path in the form used as a map key: lower case, single
    // backslashes, none at either end.
    static QString normalizedPath(const QString& path);
};

}  // namespace corvilo::platform
