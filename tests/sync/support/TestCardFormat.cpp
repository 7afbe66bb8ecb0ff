/*
 * Turns a contact record into a vCard and back, as the pair of functions returned in a CardFormat.
 * encode() writes one X-CORVILO- line per filled field, and decode() finds the field again by the
 * column name in that line. Text is escaped on the way out and unescaped on the way in, so line
 * breaks, commas and semicolons in a field survive the round trip.
 */
#include "TestCardFormat.h"

#include <QStringList>

namespace corvilo::test {

using corvilo::data::ContactRecord;
using corvilo::data::kColumnCount;
using corvilo::data::kColumnNames;

namespace {

QString escaped(QString text) {
    // Backslashes first: done last, a;b would become a\\;b and come back as a\;b.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u',', QStringLiteral("\\,"));
    text.replace(u';', QStringLiteral("\\;"));
    return text;
}

QString unescaped(QStringView text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Read left to right in pairs, so \\n is a backslash and an n, not a line break. A lone
        // backslash at the end is kept.
        if (text[i] == u'\\' && i + 1 < text.size()) {
            ++i;
            out += (text[i] == u'n' || text[i] == u'N') ? QChar(u'\n') : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

QByteArray encode(const ContactRecord& record, const QString& uid) {
    QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + escaped(uid) +
                   QStringLiteral("\r\nFN:") +
                   escaped(record[0].isEmpty() ? record[1] : record[0]) + QStringLiteral("\r\n");
    for (int column = 0; column < kColumnCount; ++column) {
        if (record[column].isEmpty()) continue;
        card += QStringLiteral("X-CORVILO-") +
                kColumnNames[static_cast<size_t>(column)].toString() + u':' +
                escaped(record[column]) + QStringLiteral("\r\n");
    }
    card += QStringLiteral("END:VCARD\r\n");
    return card.toUtf8();
}

std::optional<corvilo::sync::DecodedCard> decode(const QByteArray& bytes, QString* error) {
    // An XML answer turns CRLF into LF.
    QString text = QString::fromUtf8(bytes);
    text.remove(u'\r');
    // Joins folded lines before the split, or the rest of a long value could be dropped below as a
    // line without a colon.
    text.replace(QStringLiteral("\n "), QString());
    const QStringList lines = text.split(u'\n');
    if (!lines.value(0).startsWith(QStringLiteral("BEGIN:VCARD"))) {
        if (error) *error = QStringLiteral("not a vCard");
        return std::nullopt;
    }
    corvilo::sync::DecodedCard card;
    QString fn;
    bool anyField = false;
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        // Parameters are cut off: FN;CHARSET=UTF-8:Ann has the name FN.
        const QString name = line.left(colon).section(u';', 0, 0).toUpper();
        const QString value = unescaped(QStringView(line).mid(colon + 1));
        if (name == u"UID") card.uid = value;
        if (name == u"FN") fn = value;
        if (!name.startsWith(QStringLiteral("X-CORVILO-"))) continue;
        if (const auto column = corvilo::data::columnByName(QStringView(name).mid(10))) {
            card.record[*column] = value;
            anyField = true;
        }
    }
    // A card with none of our fields, as another client writes it, still gives a contact: its FN
    // goes to the first field.
    if (!anyField) card.record[0] = fn;
    for (QString& value : card.record.values) {
        if (value.isNull()) value = QStringLiteral("");
    }
    return card;
}

}  // namespace

corvilo::sync::CardFormat testCardFormat() {
    return {encode, decode, {}, {}};
}

}  // namespace corvilo::test
