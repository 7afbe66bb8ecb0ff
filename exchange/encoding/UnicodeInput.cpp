#include "UnicodeInput.h"

namespace corvilo::exchange {

namespace {

constexpr qsizetype kTellingBytes = 4;

}  // namespace

bool UnicodeInput::feed(QByteArrayView chunk) {
    if (form_ != Form::Unknown) return pass(chunk);
    start_.append(chunk);
    if (start_.size() < kTellingBytes) return true;
    return decide();
}

bool UnicodeInput::finish() {
    return form_ != Form::Unknown || decide();
}

// From the first bytes: a byte-order mark, else zero bytes beside ASCII ones as UTF-16
// text starts ("B\0E\0" is "BE" in UTF-16LE).
bool UnicodeInput::decide() {
    const QByteArray start = std::exchange(start_, QByteArray());
    const auto at = [&](qsizetype i) { return i < start.size() ? start[i] : char(1); };
    qsizetype skip = 0;
    std::optional<QStringDecoder::Encoding> utf16;
    if (start.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (start.startsWith("\xFF\xFE")) {
        utf16 = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (start.startsWith("\xFE\xFF")) {
        utf16 = QStringDecoder::Utf16BE;
        skip = 2;
    } else if (start.size() >= 2 && at(0) != 0 && at(1) == 0 && at(3) == 0) {
        utf16 = QStringDecoder::Utf16LE;
    } else if (start.size() >= 2 && at(0) == 0 && at(1) != 0 && at(2) == 0) {
        utf16 = QStringDecoder::Utf16BE;
    }
    form_ = utf16 ? Form::Utf16 : Form::Bytes;
    if (utf16) decoder_.emplace(*utf16);
    return pass(QByteArrayView(start).sliced(skip));
}

bool UnicodeInput::pass(QByteArrayView bytes) {
    if (bytes.isEmpty()) return true;
    if (!decoder_) return sink_(bytes);
    const QString text = decoder_->decode(bytes);
    return sink_(text.toUtf8());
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
