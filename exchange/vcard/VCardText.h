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
// The same; a text with no escape is given back without a copy.
QString unescape(const QString& text);

// A structured value (N, ADR, GENDER) split at its unescaped semicolons, each part
// unescaped.
QStringList splitStructured(QStringView text);

// A text for a text value or a component of a structured one: backslash, comma and
// semicolon escaped, each line break (CR LF, CR or LF) written as \n.
QString escape(const QString& text);

// `text` appended to `out` as UTF-8, with escape()'s escapes in appendEscaped, written in
// place: an export writes every value of the file through them.
void appendUtf8(QByteArray& out, QStringView text);
void appendEscaped(QByteArray& out, QStringView text);

// A parameter value with RFC 6868's ^n ^' ^^ escapes resolved, and the other way round.
QString decodeCaretEscapes(QStringView text);
QString encodeCaretEscapes(QStringView text);

// The content line "name:value" folded into lines of at most 75 bytes, CRLF-terminated,
// never splitting a UTF-8 sequence.
void appendFolded(QByteArray& out, QByteArrayView line);

}  // namespace corvilo::exchange::VCardText
