#pragma once

#include <QByteArray>
#include <QString>

#include "ContactRecord.h"
#include "TextEncoding.h"

namespace corvilo::exchange {

// CSV as Excel opens it: a header of the grid's nine headings, CRLF rows, a field in
// double quotes when it holds a comma, a quote or a line break; UTF-8 with a byte-order
// mark, or another encoding (Big5) without one.
class CsvWriter {
public:
    explicit CsvWriter(TextEncoding encoding);

    QByteArray header() const;
    // Appends one contact's row; false, with what cannot be written in `*problem`, when
    // the encoding cannot hold a character of it.
    bool appendRow(QByteArray& out, const data::ContactRecord& record, QString* problem) const;

private:
    bool appendField(QByteArray& out, const QString& value) const;

    TextEncoding encoding_;
};

}  // namespace corvilo::exchange
