#include "UnicodeInput.h"

namespace corvilo::exchange {

namespace {

constexpr qsizetype kTellingBytes = 4;
constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

bool UnicodeInput::feed(QByteArrayView chunk) {
    if (form_ != Form::Unknown) return pass(chunk);
    start_.append(chunk);
    if (start_.size() < kTellingBytes) return true;
    return decide();
}

bool UnicodeInput::finish() {
    if (form_ == Form::Unknown && !decide()) return false;
    if (oddByte_.isEmpty() && highSurrogate_ == 0) return true;
    oddByte_.clear();
    highSurrogate_ = 0;
    QString none;
    return flaw(Flaw::CutShort, none);
}

// From the first bytes: a byte-order mark, else zero bytes beside ASCII ones as UTF-16
// text starts ("B\0E\0" is "BE" in UTF-16LE).
bool UnicodeInput::decide() {
    const QByteArray start = std::exchange(start_, QByteArray());
    const auto at = [&](qsizetype i) { return i < start.size() ? start[i] : char(1); };
    qsizetype skip = 0;
    form_ = Form::Bytes;
    if (start.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (start.startsWith("\xFF\xFE")) {
        form_ = Form::Utf16LE;
        skip = 2;
    } else if (start.startsWith("\xFE\xFF")) {
        form_ = Form::Utf16BE;
        skip = 2;
    } else if (start.size() >= 2 && at(0) != 0 && at(1) == 0 && at(3) == 0) {
        form_ = Form::Utf16LE;
    } else if (start.size() >= 2 && at(0) == 0 && at(1) != 0 && at(2) == 0) {
        form_ = Form::Utf16BE;
    }
    return pass(QByteArrayView(start).sliced(skip));
}

bool UnicodeInput::pass(QByteArrayView bytes) {
    if (bytes.isEmpty()) return true;
    if (form_ == Form::Bytes) return sink_(bytes);
    return passUtf16(bytes);
}

// Decoded here rather than by QStringDecoder, which lets a surrogate pair that a chunk's
// end splits, or one that lacks a half, pass as two lone surrogates; UTF-8 has no form for
// those, and toUtf8() would write each as "?".
bool UnicodeInput::passUtf16(QByteArrayView bytes) {
    const bool big = form_ == Form::Utf16BE;
    const auto unitOf = [big](char first, char second) {
        const auto a = static_cast<unsigned char>(first);
        const auto b = static_cast<unsigned char>(second);
        return static_cast<char16_t>(big ? (a << 8) | b : (b << 8) | a);
    };
    QString text;
    text.reserve(bytes.size() / 2 + 2);
    qsizetype at = 0;
    if (!oddByte_.isEmpty()) {
        if (!takeUnit(unitOf(oddByte_[0], bytes[0]), text)) return false;
        oddByte_.clear();
        at = 1;
    }
    for (; at + 1 < bytes.size(); at += 2) {
        if (!takeUnit(unitOf(bytes[at], bytes[at + 1]), text)) return false;
    }
    if (at < bytes.size()) oddByte_ = bytes.sliced(at).toByteArray();
    return text.isEmpty() || sink_(text.toUtf8());
}

bool UnicodeInput::takeUnit(char16_t unit, QString& text) {
    if (highSurrogate_ != 0) {
        const char16_t high = std::exchange(highSurrogate_, char16_t{0});
        if (QChar::isLowSurrogate(unit)) {
            text.append(QChar(high)).append(QChar(unit));
            return true;
        }
        if (!flaw(Flaw::UnpairedSurrogate, text)) return false;
    }
    if (QChar::isHighSurrogate(unit)) {
        highSurrogate_ = unit;
        return true;
    }
    if (QChar::isLowSurrogate(unit)) return flaw(Flaw::UnpairedSurrogate, text);
    text.append(QChar(unit));
    return true;
}

// The text before the flaw goes first, so that the handler knows where it lies.
bool UnicodeInput::flaw(Flaw kind, QString& text) {
    if (!text.isEmpty() && !sink_(text.toUtf8())) return false;
    text.clear();
    if (onFlaw_ && !onFlaw_(kind)) return false;
    if (kind == Flaw::UnpairedSurrogate) text.append(QChar(kReplacement));
    return true;
}

QByteArray UnicodeInput::converted(QByteArrayView bytes) {
    QByteArray out;
    UnicodeInput input([&](QByteArrayView piece) {
        out.append(piece);
        return true;
    });
    input.feed(bytes);
    input.finish();
    return out;
}

}  // namespace corvilo::exchange
