// RegistryExport::parse on any bytes: it never crashes, answers the same twice, hands out
// only normalized key paths and lower-case value names, and reads a text saved as UTF-16LE
// (as regedit saves it) exactly as the same text saved as UTF-8.
#include <QStringDecoder>
#include <cstddef>
#include <cstdint>

#include "RegistryExport.h"
#include "Require.h"

using corvilo::platform::RegistryExport;

using corvilo::fuzz::require;

namespace {

bool same(const RegistryExport::Keys& a, const RegistryExport::Keys& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.size() != j->second.size()) return false;
        for (auto v = i->second.begin(), w = j->second.begin(); v != i->second.end(); ++v, ++w) {
            if (v->first != w->first || v->second.type != w->second.type ||
                v->second.data != w->second.data) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An odd first byte puts the header in front, so that most inputs reach the body.
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (size > 0 && (data[0] & 1)) {
        bytes = QByteArray("Windows Registry Editor Version 5.00\r\n") + bytes.mid(1);
    }
    const RegistryExport::Keys keys = RegistryExport::parse(bytes);
    require(same(RegistryExport::parse(bytes), keys));
    for (const auto& [path, values] : keys) {
        require(!path.isEmpty());
        require(RegistryExport::normalizedPath(path) == path);
        for (const auto& [name, value] : values) require(name == name.toLower());
    }

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError() || bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE"))
        return 0;
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    require(same(RegistryExport::parse(utf16), keys));
    return 0;
}
