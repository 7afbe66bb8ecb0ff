/*
 * Turns the bytes of a registry export into a map of keys and their typed values. parse() decodes
 * the bytes, joins continued lines and then walks them with one piece of state, the key that value
 * lines currently belong to. Each value line goes through readValueLine() to dataOf(), which picks
 * the reader for its form. Those readers return nothing for data they cannot read, and the line is
 * then dropped without ending the parse. Order matters, since later lines overwrite or delete what
 * earlier ones gave.
 */
#include "RegistryExport.h"

#include <QStringDecoder>
#include <QStringList>
#include <optional>

namespace corvilo::platform {

namespace {

constexpr QStringView kHeader = u"Windows Registry Editor Version 5.00";

QString decodedText(const QByteArray& bytes) {
    // The byte-order mark is cut off before decoding; left in, it could become part of the first
    // line and the header would not match.
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

// The file's lines with continuations joined: a line ending in a backslash goes on with
// the next line, whose leading blanks are dropped.
QStringList logicalLines(const QString& text) {
    QStringList lines;
    QString pending;
    bool continuing = false;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (continuing) {
            qsizetype start = 0;
            while (start < line.size() && (line.at(start) == u' ' || line.at(start) == u'\t'))
                ++start;
            line = line.mid(start);
        }
        pending += line;
        const QString right = pending.trimmed();
        continuing = right.endsWith(u'\\');
        if (continuing) {
            pending = pending.left(pending.lastIndexOf(u'\\'));
            continue;
        }
        lines.append(pending);
        pending.clear();
    }
    // A file that ends in a continuation still yields its last line.
    if (!pending.isEmpty()) lines.append(pending);
    return lines;
}

// A quoted string starting at `at` (the opening quote), with \\ and \" unescaped; `at`
// ends after the closing quote. Nothing when the quote is not closed.
std::optional<QString> quoted(const QString& line, qsizetype& at) {
    if (at >= line.size() || line.at(at) != u'"') return std::nullopt;
    QString text;
    for (++at; at < line.size(); ++at) {
        const QChar c = line.at(at);
        if (c == u'"') {
            ++at;
            return text;
        }
        if (c == u'\\' && at + 1 < line.size()) {
            ++at;
            text += line.at(at);
        } else {
            text += c;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> hexBytes(QStringView list) {
    QByteArray bytes;
    for (QStringView item : list.split(u',')) {
        item = item.trimmed();
        // Empty items are skipped, so a trailing comma does no harm and an empty list gives a
        // value of no bytes.
        if (item.isEmpty()) continue;
        bool ok = false;
        const uint byte = item.toUInt(&ok, 16);
        // One bad item, or one of more than two characters, rejects the whole list rather than
        // leaving a shortened value.
        if (!ok || item.size() > 2) return std::nullopt;
        bytes.append(static_cast<char>(byte));
    }
    return bytes;
}

// "text": a string value, stored with its terminating NUL.
std::optional<RegistryExport::Value> stringData(QStringView data) {
    const QString line = data.toString();
    qsizetype at = 0;
    const auto text = quoted(line, at);
    // Only blanks may follow the closing quote.
    if (!text || !QStringView(line).mid(at).trimmed().isEmpty()) return std::nullopt;
    RegistryExport::Value value;
    value.type = 1;
    value.data = text->toLocal8Bit();
    value.data.append('\0');
    return value;
}

// dword:0000abcd, stored little-endian.
std::optional<RegistryExport::Value> dwordData(QStringView digits) {
    digits = digits.trimmed();
    bool ok = false;
    const uint number = digits.toUInt(&ok, 16);
    if (!ok || digits.size() > 8) return std::nullopt;
    RegistryExport::Value value;
    value.type = 4;
    // Lowest byte first, whatever the machine's own order: 0000abcd becomes cd ab 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        value.data.append(static_cast<char>((number >> shift) & 0xFFu));
    }
    return value;
}

// hex:01,02 (binary) or hex(7):… (the type in hexadecimal), after the "hex".
std::optional<RegistryExport::Value> hexData(QStringView data) {
    const qsizetype colon = data.indexOf(u':');
    if (colon < 0) return std::nullopt;
    // The part before the colon: empty for hex:01, and (7) for hex(7):61,00. The number in
    // brackets is hexadecimal, so (b) is type 11.
    const QStringView form = data.left(colon);
    RegistryExport::Value value;
    if (form.isEmpty()) {
        value.type = 3;
    } else {
        bool ok = false;
        if (!form.startsWith(u'(') || !form.endsWith(u')')) return std::nullopt;
        value.type = form.mid(1, form.size() - 2).toUInt(&ok, 16);
        if (!ok) return std::nullopt;
    }
    const auto bytes = hexBytes(data.mid(colon + 1));
    if (!bytes) return std::nullopt;
    value.data = *bytes;
    return value;
}

std::optional<RegistryExport::Value> dataOf(QStringView data) {
    data = data.trimmed();
    if (data.startsWith(u'"')) return stringData(data);
    // The prefix is cut here: dwordData() gets the digits alone, hexData() what follows "hex",
    // colon included.
    if (data.startsWith(u"dword:", Qt::CaseInsensitive)) return dwordData(data.mid(6));
    if (data.startsWith(u"hex", Qt::CaseInsensitive)) return hexData(data.mid(3));
    return std::nullopt;
}

void eraseKeyAndBelow(RegistryExport::Keys& keys, const QString& path) {
    const QString below = path + u'\\';
    // Scans the whole map because a key and those below it need not be neighbours: "a\b 2" sorts
    // between "a\b" and "a\b\c", and has to stay.
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->first == path || it->first.startsWith(below)) {
            it = keys.erase(it);
        } else {
            ++it;
        }
    }
}

// One "name"=data or @=data line into the values of the current key.
void readValueLine(const QString& line, RegistryExport::Values& values) {
    qsizetype at = 0;
    QString name;
    if (line.startsWith(u'@')) {
        // The name stays empty, which is the map key of the default value.
        at = 1;
    } else {
        const auto text = quoted(line, at);
        if (!text) return;
        name = *text;
    }
    while (at < line.size() && line.at(at).isSpace()) ++at;
    if (at >= line.size() || line.at(at) != u'=') return;
    const QStringView data = QStringView(line).mid(at + 1).trimmed();
    // Only a bare dash deletes; a quoted "-" is a text value.
    if (data == u"-") {
        values.erase(name.toLower());
        return;
    }
    // Data that cannot be read leaves an earlier value of the same name in place.
    if (const auto value = dataOf(data)) values[name.toLower()] = *value;
}

}  // namespace

QString RegistryExport::normalizedPath(const QString& path) {
    return path.split(u'\\', Qt::SkipEmptyParts).join(u'\\').toLower();
}

RegistryExport::Keys RegistryExport::parse(const QByteArray& fileBytes) {
    Keys keys;
    const QStringList lines = logicalLines(decodedText(fileBytes));
    bool headerSeen = false;
    Values* current = nullptr;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (!headerSeen) {
            // Blank lines and comments may come before the header; any other first line gives an
            // empty map.
            if (line != kHeader) return keys;
            headerSeen = true;
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString inside = line.mid(1, line.size() - 2);
            // Reset before a deletion, so that the pointer does not outlive an erased key and
            // value lines after it are ignored.
            current = nullptr;
            if (inside.startsWith(u'-')) {
                eraseKeyAndBelow(keys, normalizedPath(inside.mid(1)));
            } else if (const QString path = normalizedPath(inside); !path.isEmpty()) {
                // Adding other keys to a std::map does not move this entry, so the pointer stays
                // valid. A key named twice collects its values in one entry, and one without
                // values still exists.
                current = &keys[path];
            }
            continue;
        }
        if (current != nullptr) readValueLine(line, *current);
    }
    return keys;
}

}  // namespace corvilo::platform
