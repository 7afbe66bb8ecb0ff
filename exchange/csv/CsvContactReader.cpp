#include "CsvContactReader.h"

namespace corvilo::exchange {

// The callbacks given to reader_ hold `this`, so the object must stay where it was built.
CsvContactReader::CsvContactReader(TextEncoding encoding, std::optional<ColumnChoice> choice,
                                   RecordHandler onRecord, ProblemHandler onProblem)
    : encoding_(std::move(encoding)),
      choice_(std::move(choice)),
      onRecord_(std::move(onRecord)),
      onProblem_(std::move(onProblem)),
      reader_([this](QByteArrayList&& fields, qint64 line) { return row(std::move(fields), line); },
              [this](const CsvProblem& problem) { return onProblem_(problem); }) {}

QStringList CsvContactReader::unusedColumns() const {
    return mapping_ ? mapping_->unusedColumns() : QStringList();
}

// The fields as text; nothing for a field the encoding cannot read, with `*goOn` set to
// whether the problem handler lets the reading go on past that row. An unreadable header
// leaves no row readable, so it ends the reading whatever the handler says.
std::optional<QStringList> CsvContactReader::decoded(const QByteArrayList& fields, qint64 line,
                                                     bool* goOn) {
    QStringList texts;
    texts.reserve(fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        std::optional<QString> text = encoding_.decode(fields[i]);
        if (!text) {
            *goOn = onProblem_(CsvProblem{line,
                                          QStringLiteral("第 %1 行第 %2 欄不是有效的 %3 文字")
                                              .arg(line)
                                              .arg(i + 1)
                                              .arg(QString::fromLatin1(encoding_.iconvName())),
                                          !mapping_});
            return std::nullopt;
        }
        texts.append(*text);
    }
    return texts;
}

bool CsvContactReader::header(QStringList columns, qint64 line) {
    // Thunderbird ends every row with one separator more than its header has; a header
    // ending in empty names is taken the same way.
    while (columns.size() > 1 && columns.last().isEmpty()) columns.removeLast();
    columnCount_ = columns.size();
    QString error;
    if (choice_) {
        mapping_ = ColumnMapping::chosen(columns, *choice_, &error);
    } else {
        mapping_ = ColumnMapping::byNames(columns, true);
        if (!mapping_->mapsAnything()) {
            error = QStringLiteral("第 %1 行的標題沒有一欄認得(%2);請用對應指定哪一欄是哪個欄位")
                        .arg(line)
                        .arg(columns.join(QStringLiteral("、")));
        }
    }
    if (!error.isEmpty()) {
        mapping_.reset();
        onProblem_(CsvProblem{line, error, true});
        return false;
    }
    return true;
}

bool CsvContactReader::row(QByteArrayList&& fields, qint64 line) {
    bool goOn = true;
    std::optional<QStringList> texts = decoded(fields, line, &goOn);
    if (!mapping_) {
        if (!texts) return false;
        return header(std::move(*texts), line);
    }
    if (!texts) return goOn;
    while (texts->size() > columnCount_ && texts->last().isEmpty()) texts->removeLast();
    if (texts->size() != columnCount_) {
        // A row over several lines is most likely a quote that was never closed: the lines
        // after its first are read again as rows of their own.
        const bool resync = reader_.rowSpansLines();
        if (resync) reader_.resyncAfterFirstLine();
        return onProblem_(
            CsvProblem{line,
                       QStringLiteral("第 %1 行有 %2 欄,標題卻有 %3 欄%4")
                           .arg(line)
                           .arg(texts->size())
                           .arg(columnCount_)
                           .arg(resync ? QStringLiteral("(可能是引號沒有結束)") : QString()),
                       false});
    }
    return onRecord_(mapping_->apply(*texts), line);
}

void CsvContactReader::EncodingGuess::feed(QByteArrayView chunk) {
    if (start_.size() < 3)
        start_.append(chunk.first(std::min<qsizetype>(3 - start_.size(), chunk.size())));
    if (!valid_) return;
    pending_.append(chunk);
    // Keep back a sequence that the next chunk may complete: from the last lead byte on.
    qsizetype end = pending_.size();
    // At most three bytes of an unfinished sequence can stand at the end. If a chunk ends in E4
    // B8, the first two bytes of 中 (E4 B8 AD), the loop passes B8, finds the lead byte E4 and
    // keeps both for the next chunk. A complete last character is kept back too and checked later.
    for (qsizetype back = 1; back <= 3 && back <= pending_.size(); ++back) {
        const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
        if ((byte & 0xC0) == 0xC0) {
            end = pending_.size() - back;
            break;
        }
        if ((byte & 0x80) == 0) break;
    }
    valid_ = TextEncoding::isValidUtf8(QByteArrayView(pending_).first(end));
    pending_.remove(0, end);
}

TextEncoding CsvContactReader::EncodingGuess::result() const {
    // The mark decides even when later bytes are not valid UTF-8. Without it, a sequence left
    // unfinished at the end of the file means Big5, and an empty or pure ASCII file counts as
    // UTF-8.
    if (start_.startsWith("\xEF\xBB\xBF")) return TextEncoding::utf8();
    return valid_ && TextEncoding::isValidUtf8(pending_) ? TextEncoding::utf8()
                                                         : TextEncoding::big5();
}

}  // namespace corvilo::exchange
