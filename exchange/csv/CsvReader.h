#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace corvilo::exchange {

// A problem in a CSV file: the line it is on, and what is wrong, in the program's words.
struct CsvProblem {
    qint64 line = 0;
    QString message;
    bool fatal = false;  // the file cannot be read on; else only this row is bad
};

// Splits CSV (RFC 4180: comma-separated, fields in double quotes may hold commas, quotes
// written twice and line breaks) into rows of raw fields, a chunk at a time, in constant
// memory. Works on bytes: in UTF-8 and in Big5 no byte of a multi-byte character is a
// quote, comma or line break, so the fields are decoded afterwards. Rows end in CRLF, LF
// or CR; a blank line is no row. A leading UTF-8 byte-order mark is dropped. The
// separator is the one of comma, semicolon (European Excel) and tab that the first line
// holds most of outside quotes (a comma where it holds none).
//
// A quote that is never closed would take the rest of the file into one field: a row that
// spans lines and turns out bad (the file ends inside its quotes, or the caller finds it
// wrong with resyncAfterFirstLine()) is given up, and the reading starts again on its
// second line.
class CsvReader {
public:
    // A row and the line it starts on.
    using RowHandler = std::function<bool(QByteArrayList&& fields, qint64 line)>;
    using ProblemHandler = std::function<bool(const CsvProblem&)>;

    static constexpr qsizetype kMaxRowBytes = qsizetype{64} * 1024 * 1024;

    CsvReader(RowHandler onRow, ProblemHandler onProblem);

    // False once a handler asked to stop, or after a problem that ends the reading.
    bool feed(QByteArrayView chunk);
    bool finish();

    // Called from the row handler: the row just handed over spans lines and is bad, so its
    // first line is taken as the bad row and its further lines are read again as rows.
    void resyncAfterFirstLine() { resync_ = true; }
    bool rowSpansLines() const { return rowSpansLines_; }

private:
    void takeAll(QByteArrayView bytes);
    bool chooseSeparator(bool atEnd);
    void replayAfterFirstLine();
    bool takeBom(char c);
    void take(char c);
    bool takeQuoted(char c);
    void takeUnquoted(char c);
    void endField();
    bool endRow(bool atLineEnd);  // true when the row was given up and is read again
    void fail(qint64 line, QString message);

    RowHandler onRow_;
    ProblemHandler onProblem_;
    bool stopped_ = false;
    bool atStart_ = true;  // no byte seen yet: a byte-order mark may come
    QByteArray bom_;

    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterCr };
    State state_ = State::FieldStart;
    char separator_ = 0;    // 0 until the first line has told it
    QByteArray firstLine_;  // the bytes kept until then
    QByteArray rowRaw_;     // the current row's bytes, to read again after a resync
    QByteArray replay_;     // bytes to read again, from replayAt_ on
    qsizetype replayAt_ = 0;
    bool resync_ = false;
    bool rowSpansLines_ = false;
    QByteArray field_;
    QByteArrayList fields_;
    qsizetype rowBytes_ = 0;
    qint64 line_ = 1;     // the line being read
    qint64 rowLine_ = 1;  // the line the current row started on
};

}  // namespace corvilo::exchange
