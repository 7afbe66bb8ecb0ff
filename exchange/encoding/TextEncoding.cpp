/*
 * Converts values between the bytes of a charset and QString, all or nothing: a value that does
 * not fit gives no result instead of a damaged one. Qt handles UTF-8 itself; other charsets go
 * through iconv with UTF-8 as the form in between. byName() settles the charset's name and tries
 * it out, and the first conversion opens a pair of descriptors that later ones reuse.
 */
#include "TextEncoding.h"

#include <iconv.h>

#include <QStringDecoder>
#include <cerrno>

namespace corvilo::exchange {

namespace {

// One iconv conversion descriptor, closed on scope exit.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(handle_);
    }
    // A copy would close the same descriptor a second time.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // iconv_open reports a failure as (iconv_t)-1; there is no other way to test it.
    bool valid() const {
        return handle_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    }

    // Converts all of `in`; false at the first byte sequence the conversion refuses, with
    // `*consumed` the bytes of `in` converted before it.
    bool convert(QByteArrayView in, QByteArray& out, qsizetype* consumed) const {
        if (!valid()) return false;
        // The descriptor is reused, so what a failed value left behind must not reach the next
        // one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
        // Room for four bytes out per byte in, and some to spare: 3 bytes get 28. Should it run
        // out, iconv fails and so does the conversion.
        out.resize(in.size() * 4 + 16);
        char* inPointer = const_cast<char*>(in.data());
        size_t inLeft = static_cast<size_t>(in.size());
        char* outPointer = out.data();
        size_t outLeft = static_cast<size_t>(out.size());
        const size_t done = iconv(handle_, &inPointer, &inLeft, &outPointer, &outLeft);
        // The call without input makes iconv write whatever it still holds back, so it must come
        // before `out` is cut to its final length.
        const bool flushed =
            done != static_cast<size_t>(-1) &&
            iconv(handle_, nullptr, nullptr, &outPointer, &outLeft) != static_cast<size_t>(-1);
        out.resize(outPointer - out.data());
        if (consumed) *consumed = inPointer - in.data();
        return flushed && inLeft == 0;
    }

private:
    iconv_t handle_;
};

QByteArray normalizedName(QStringView name) {
    QByteArray upper = name.trimmed().toLatin1().toUpper();
    // HKSCS extends Big5 with more characters, so all these names share the wider table; CP950
    // stays separate.
    if (upper == "BIG5" || upper == "BIG-5" || upper == "BIG5HKSCS" || upper == "BIG5-HKSCS")
        return QByteArrayLiteral("BIG5-HKSCS");
    if (upper == "MS950" || upper == "WINDOWS-950") return QByteArrayLiteral("CP950");
    return upper;
}

}  // namespace

// Both directions for one encoding, opened once and reused for every value.
struct TextEncoding::Converters {
    explicit Converters(const QByteArray& name)
        : fromEncoding("UTF-8", name.constData()), toEncoding(name.constData(), "UTF-8") {}
    IconvHandle fromEncoding;
    IconvHandle toEncoding;
};

TextEncoding::TextEncoding(QByteArray iconvName, bool utf8)
    : iconvName_(std::move(iconvName)), utf8_(utf8) {}

const TextEncoding::Converters& TextEncoding::converters() const {
    // Filled in from const calls and without a lock, so one object must not convert in two threads
    // at once.
    if (!converters_) converters_ = std::make_shared<const Converters>(iconvName_);
    return *converters_;
}

std::optional<TextEncoding> TextEncoding::byName(QStringView name) {
    const QByteArray iconvName = normalizedName(name);
    if (iconvName.isEmpty()) return std::nullopt;
    if (iconvName == "UTF-8" || iconvName == "UTF8") return utf8();
    // The name as given is tested, because toLatin1() has already replaced characters beyond
    // Latin-1 in the normalized one.
    for (QChar c : name) {
        // iconv accepts "//TRANSLIT"-style suffixes and other options; a charset name never
        // carries them.
        if (c.unicode() > 0x7f || c == u'/' || c.isSpace()) return std::nullopt;
    }
    // Opened only to ask whether iconv knows the charset, and closed on return.
    IconvHandle probe("UTF-8", iconvName.constData());
    if (!probe.valid()) return std::nullopt;
    return TextEncoding(iconvName, false);
}

TextEncoding TextEncoding::utf8() {
    return TextEncoding(QByteArrayLiteral("UTF-8"), true);
}

TextEncoding TextEncoding::big5() {
    return TextEncoding(QByteArrayLiteral("BIG5-HKSCS"), false);
}

bool TextEncoding::isValidUtf8(QByteArrayView bytes) {
    return QUtf8StringView(bytes).isValidUtf8();
}

std::optional<QString> TextEncoding::decode(QByteArrayView bytes) const {
    if (utf8_) {
        // fromUtf8() would silently put replacement characters for bad bytes, so they are refused
        // beforehand.
        if (!isValidUtf8(bytes)) return std::nullopt;
        return QString::fromUtf8(bytes);
    }
    if (bytes.isEmpty()) return QStringLiteral("");
    QByteArray out;
    if (!converters().fromEncoding.convert(bytes, out, nullptr)) return std::nullopt;
    return QString::fromUtf8(out);
}

std::optional<QByteArray> TextEncoding::encode(QStringView text, qsizetype* badIndex) const {
    const QByteArray utf8Text = text.toUtf8();
    if (utf8_) return utf8Text;
    QByteArray out;
    qsizetype consumed = 0;
    if (converters().toEncoding.convert(utf8Text, out, &consumed)) return out;
    // iconv counts UTF-8 bytes, but the caller needs an index into the QString. If the second
    // character of 王😀 is refused, 3 bytes were consumed; they decode to one UTF-16 unit, so the
    // index is 1.
    if (badIndex) *badIndex = QString::fromUtf8(utf8Text.first(consumed)).size();
    return std::nullopt;
}

}  // namespace corvilo::exchange
