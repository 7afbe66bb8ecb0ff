#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// UTF-8 in and out in one pass over memory the caller gives: every value of an import or
// an export goes through here, and Qt's converters validate, allocate and convert apart.
// They accept and refuse exactly what Qt's do.
namespace corvilo::data::Utf8 {

// Decodes `in` into `out`, which has room for in.size() units, and returns the units
// written; -1 at the first sequence that is not valid UTF-8. A leading U+FEFF is kept: it
// is part of a stored value, not a byte order mark.
qsizetype decodeValid(QByteArrayView in, char16_t* out);

// The text of valid UTF-8, as QString::fromUtf8() gives it (a leading byte order mark
// dropped, a null text for null bytes); nothing when `in` is not valid UTF-8.
std::optional<QString> decodedText(QByteArrayView in);

// `text` as UTF-8 in `out`, reusing its memory; false at a lone surrogate, which Qt's
// encoder writes in a way of its own.
bool encodeValid(QStringView text, QByteArray& out);

}  // namespace corvilo::data::Utf8
