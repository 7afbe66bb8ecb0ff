#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

#include "ColumnMapping.h"
#include "ContactRecord.h"
#include "CsvReader.h"
#include "TextEncoding.h"

namespace corvilo::exchange {

// Contacts from a CSV file: its first row is the header, matched against our columns and
// the headers other address books write (or mapped as the user says), and each further
// row is a contact. Reads a chunk at a time, like CsvReader.
class CsvContactReader {
public:
    using RecordHandler = std::function<bool(data::ContactRecord&&, qint64 line)>;
    using ProblemHandler = std::function<bool(const CsvProblem&)>;

    // The columns `choice` names fill the fields; without one, the header is matched by
    // names.
    CsvContactReader(TextEncoding encoding, std::optional<ColumnChoice> choice,
                     RecordHandler onRecord, ProblemHandler onProblem);

    bool feed(QByteArrayView chunk) { return reader_.feed(chunk); }
    bool finish() { return reader_.finish(); }

    // The header's columns that fill no field (known once the header is read).
    QStringList unusedColumns() const;

    // The encoding of a file's bytes: UTF-8 with a byte-order mark or when they are valid
    // UTF-8, else Big5. Feed it the file, then ask.
    class EncodingGuess {
    public:
        void feed(QByteArrayView chunk);
        TextEncoding result() const;

    private:
        QByteArray start_;    // the first three bytes, for a byte-order mark
        QByteArray pending_;  // the end of a sequence the next chunk may complete
        bool valid_ = true;
    };

private:
    bool row(QByteArrayList&& fields, qint64 line);
    bool header(QStringList columns, qint64 line);
    std::optional<QStringList> decoded(const QByteArrayList& fields, qint64 line, bool* goOn);

    TextEncoding encoding_;
    std::optional<ColumnChoice> choice_;
    RecordHandler onRecord_;
    ProblemHandler onProblem_;
    std::optional<ColumnMapping> mapping_;
    qsizetype columnCount_ = 0;
    CsvReader reader_;
};

}  // namespace corvilo::exchange
