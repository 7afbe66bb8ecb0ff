#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvilo::exchange::VCardText {

// Quoted-printable bytes decoded; a "=" not followed by two hex digits is kept as it is.
QByteArray decodeQuotedPrintable(QByteArrayView encoded);

// A text value's escapes resolved: \n and \N a line break, \\ \, \; \: the character.
QString unescape(QStringView text);

// A structured value (N, ADR, GENDER) split at its unescaped semicolons, each part
// unescaped.
QStringList splitStructured(QStringView text);

// A text for a text value or a component of a structured one: backslash, comma and
// semicolon escaped, each line break (CR LF, CR or LF) written as \n.
QString escape(QStringView text);

// A parameter value with RFC 6868's ^n ^' ^^ escapes resolved, and the other way round.
QString decodeCaretEscapes(QStringView text);
QString encodeCaretEscapes(QStringView text);

// The content line "name:value" folded into lines of at most 75 bytes, CRLF-terminated,
// never splitting a UTF-8 sequence.
void appendFolded(QByteArray& out, QByteArrayView line);

}  // namespace corvilo::exchange::VCardText
