/*
 * Writes contacts as CSV, each field encoded first and quoted afterwards if its bytes call for it.
 * header() and appendRow() go through the columns in the same index order, which keeps values
 * under their headings. The caller writes the header first and owns the buffer the rows are added
 * to.
 */
#include "CsvWriter.h"

#include "ContactText.h"

namespace corvilo::exchange {

CsvWriter::CsvWriter(TextEncoding encoding) : encoding_(std::move(encoding)) {}

QByteArray CsvWriter::header() const {
    QByteArray out = encoding_.isUtf8() ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray();
    for (int column = 0; column < data::kColumnCount; ++column) {
        if (column > 0) out.append(',');
        appendField(out, ContactText::columnHeading(column));
    }
    out.append("\r\n");
    return out;
}

bool CsvWriter::appendRow(QByteArray& out, const data::ContactRecord& record,
                          QString* problem) const {
    const qsizetype start = out.size();
    for (int column = 0; column < data::kColumnCount; ++column) {
        if (column > 0) out.append(',');
        const QString& value = record[column];
        if (appendField(out, value)) continue;
        // appendField() tells only that it failed, so the value is encoded again to learn where.
        qsizetype bad = 0;
        (void)encoding_.encode(value, &bad);
        // Taken as a whole code point, so a character stored as a surrogate pair is named in full.
        const char32_t character = QStringView(value).sliced(bad).toUcs4().value(0);
        *problem =
            QStringLiteral("的%1有 %2 無法表示的字「%3」(U+%4)")
                .arg(ContactText::columnHeading(column), QString::fromLatin1(encoding_.iconvName()),
                     QString::fromUcs4(&character, 1),
                     QString::number(character, 16).toUpper().rightJustified(4, u'0'));
        // Takes back the fields already written, so that `out` still ends with a whole row.
        out.truncate(start);
        return false;
    }
    out.append("\r\n");
    return true;
}

bool CsvWriter::appendField(QByteArray& out, const QString& value) const {
    const std::optional<QByteArray> bytes = encoding_.encode(value);
    if (!bytes) return false;
    const bool quoted = bytes->contains(',') || bytes->contains('"') || bytes->contains('\n') ||
                        bytes->contains('\r');
    if (!quoted) {
        out.append(*bytes);
        return true;
    }
    out.append('"');
    // Doubling comes before the outer quotes are closed: a"b is written as "a""b".
    QByteArray escaped = *bytes;
    out.append(escaped.replace("\"", "\"\""));
    out.append('"');
    return true;
}

}  // namespace corvilo::exchange
