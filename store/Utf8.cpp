#include "Utf8.h"

#include <array>

namespace corvilo::data::Utf8 {

namespace {

// The code point of the sequence of `length` bytes at `p` (2 to 4, lead byte checked),
// or -1 when a continuation byte is missing or the code point is one UTF-8 may not
// encode so (overlong, a surrogate, past U+10FFFF).
long sequenceCodePoint(const unsigned char* p, qsizetype length) {
    static constexpr std::array<unsigned, 5> kLeadMask{0, 0, 0x1FU, 0x0FU, 0x07U};
    static constexpr std::array<unsigned, 5> kSmallest{0, 0, 0x80U, 0x800U, 0x10000U};
    unsigned code = p[0] & kLeadMask[static_cast<size_t>(length)];
    for (qsizetype i = 1; i < length; ++i) {
        if ((p[i] & 0xC0U) != 0x80U) return -1;
        code = (code << 6) | (p[i] & 0x3FU);
    }
    if (code < kSmallest[static_cast<size_t>(length)] || (code >= 0xD800U && code <= 0xDFFFU) ||
        code > 0x10FFFFU)
        return -1;
    return static_cast<long>(code);
}

// The length of the sequence a lead byte starts; 0 for a byte that starts none.
qsizetype sequenceLength(unsigned lead) {
    if (lead < 0x80U) return 1;
    if (lead >= 0xC2U && lead < 0xE0U) return 2;
    if (lead >= 0xE0U && lead < 0xF0U) return 3;
    if (lead >= 0xF0U && lead < 0xF5U) return 4;
    return 0;
}

}  // namespace

qsizetype decodeValid(QByteArrayView in, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* const end = p + in.size();
    char16_t* o = out;
    while (p < end) {
        const qsizetype length = sequenceLength(*p);
        if (length == 1) {
            *o++ = static_cast<char16_t>(*p++);
            continue;
        }
        if (length == 0 || end - p < length) return -1;
        const long code = sequenceCodePoint(p, length);
        if (code < 0) return -1;
        if (code < 0x10000) {
            *o++ = static_cast<char16_t>(code);
        } else {
            *o++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        p += length;
    }
    return o - out;
}

bool encodeValid(QStringView text, QByteArray& out) {
    // Three bytes a unit at most: a surrogate pair, two units, takes four.
    out.resize(text.size() * 3);
    auto* const begin = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* o = begin;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || p == end || !QChar::isLowSurrogate(*p)) return false;
            const char32_t code = QChar::surrogateToUcs4(c, *p++);
            *o++ = static_cast<unsigned char>(0xF0 | (code >> 18));
            *o++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(o - begin);
    return true;
}

std::optional<QString> decodedText(QByteArrayView in) {
    if (in.isNull()) return QString();
    QString text(in.size(), Qt::Uninitialized);
    const qsizetype units = decodeValid(in, reinterpret_cast<char16_t*>(text.data()));
    if (units < 0) return std::nullopt;
    text.resize(units);
    // As QString::fromUtf8() reads it: a leading byte order mark is not part of the text.
    if (text.startsWith(QChar::ByteOrderMark)) text.remove(0, 1);
    return text;
}

}  // namespace corvilo::data::Utf8
