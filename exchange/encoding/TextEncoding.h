#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace corvilo::exchange {

// Text in the encodings that contact files come in. UTF-8 is handled by Qt; every other
// encoding goes through the C library's iconv, by its iconv name ("BIG5-HKSCS", "CP950").
class TextEncoding {
public:
    // The encoding for a name as files and users spell it ("utf-8", "UTF8", "big5",
    // "Big5-HKSCS", "cp950"); nothing when iconv does not know it.
    static std::optional<TextEncoding> byName(QStringView name);
    static TextEncoding utf8();
    // Big5 as Traditional Chinese text is written today: Big5-HKSCS, a superset of Big5
    // that writes every Big5 character as Big5 does and adds the Hong Kong characters.
    static TextEncoding big5();

    const QByteArray& iconvName() const { return iconvName_; }
    bool isUtf8() const { return utf8_; }

    // The text of `bytes`, or nothing when they are not valid in this encoding.
    std::optional<QString> decode(QByteArrayView bytes) const;

    // The bytes of `text`; when a character cannot be written in this encoding, nothing,
    // and `*badIndex` (if given) is that character's index in `text`.
    std::optional<QByteArray> encode(QStringView text, qsizetype* badIndex = nullptr) const;

    static bool isValidUtf8(QByteArrayView bytes);

private:
    struct Converters;
    TextEncoding(QByteArray iconvName, bool utf8);
    const Converters& converters() const;

    QByteArray iconvName_;
    bool utf8_;
    mutable std::shared_ptr<const Converters> converters_;  // opened on first use
};

}  // namespace corvilo::exchange
