/*
 * Writes a parsed card out as text, one folded line for each property between a newly written
 * BEGIN, VERSION and END. Values of 3.0 and 4.0 cards are copied unchanged. For a 2.1 card the
 * parameters are handled before the value, because ENCODING and CHARSET decide how it is decoded.
 */
#include "ImportedCardText.h"

#include "Utf8.h"
#include "VCardText.h"

namespace corvilo::exchange {

namespace {

// 2.1 gives "3.0" as well, matching the form its properties are rewritten in.
QByteArray versionText(VCardVersion version) {
    return version == VCardVersion::V40 ? "4.0" : "3.0";
}

// A 2.1 value as 3.0 text: decoded into UTF-8, each line break written \n. What cannot be
// decoded stays as it was.
QByteArray valueAs30(const VCardProperty& property, bool quotedPrintable, QByteArrayView charset,
                     const TextEncoding& fallback) {
    const QByteArray bytes =
        quotedPrintable ? VCardText::decodeQuotedPrintable(property.value) : property.value;
    std::optional<QString> text;
    if (!charset.isEmpty()) {
        if (const auto named = TextEncoding::byName(QString::fromLatin1(charset).toUpper()))
            text = named->decode(bytes);
    } else {
        // Without a CHARSET, UTF-8 is tried first and the fallback encoding only when that fails.
        // A CHARSET that is named but unknown gets no such second try: the value is returned as it
        // came.
        text = data::Utf8::decodedText(bytes);
        if (!text) text = fallback.decode(bytes);
    }
    if (!text) return property.value;
    // CRLF is replaced before a lone CR; the other way round, one CRLF would turn into two line
    // breaks.
    text->replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text->replace(u'\n', QStringLiteral("\\n")).toUtf8();
}

// The property's line, unfolded, into `line` (whose memory serves every line of a card).
void lineOf(QByteArray& line, const VCardProperty& property, bool from21,
            const TextEncoding& fallback) {
    line.resize(0);
    if (!property.group.isEmpty()) line.append(property.group).append('.');
    line.append(property.name);
    bool quotedPrintable = false;
    QByteArray charset;
    for (const VCardProperty::Parameter& parameter : property.parameters()) {
        QByteArrayView value = parameter.value;
        if (from21 && parameter.name == "CHARSET") {
            charset = parameter.value;
            continue;
        }
        if (from21 && parameter.name == "ENCODING") {
            const QByteArray encoding = parameter.value.toUpper();
            if (encoding == "QUOTED-PRINTABLE") quotedPrintable = true;
            if (encoding != "BASE64" && encoding != "B") continue;  // 7BIT, 8BIT: plain text
            value = "b";
        }
        line.append(';').append(parameter.name).append('=').append(value);
    }
    line.append(':');
    // The finished line tells whether the value is base64, which must be copied as it is. Every
    // other 2.1 value is decoded, even one without parameters, since its bytes may not be UTF-8.
    const bool decode = from21 && !line.contains(";ENCODING=b");
    line.append(decode ? valueAs30(property, quotedPrintable, charset, fallback) : property.value);
}

}  // namespace

QByteArray keptCardText(const RawCard& card, const TextEncoding& fallback) {
    const bool from21 = card.version == VCardVersion::V21;
    QByteArray text;
    text.reserve(512);
    text.append("BEGIN:VCARD\r\nVERSION:").append(versionText(card.version)).append("\r\n");
    QByteArray line;
    line.reserve(128);
    for (const VCardProperty& property : card.properties()) {
        lineOf(line, property, from21, fallback);
        VCardText::appendFolded(text, line);
    }
    text.append("END:VCARD\r\n");
    return text;
}

}  // namespace corvilo::exchange
