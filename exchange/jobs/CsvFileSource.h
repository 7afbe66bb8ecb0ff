#pragma once

#include <optional>

#include "ColumnChoice.h"
#include "ContactSource.h"
#include "TextEncoding.h"

namespace corvilo::exchange {

// The contacts of a CSV file with a header row. Its encoding is the one given, or else
// guessed from its bytes (byte-order mark, valid UTF-8, else Big5).
class CsvFileSource : public ContactSource {
public:
    CsvFileSource(QString path, std::optional<TextEncoding> encoding,
                  std::optional<ColumnChoice> choice);
    platform::Result read(const ItemHandler& onItem, const ProblemHandler& onProblem,
                          const ProgressHandler& onProgress) override;
    QStringList unusedColumns() const override { return unused_; }

    // The columns of the file's header row, decoded as read() decodes them.
    static platform::Result readHeader(const QString& path, std::optional<TextEncoding> encoding,
                                       QStringList* columns);

private:
    QString path_;
    std::optional<TextEncoding> encoding_;
    std::optional<ColumnChoice> choice_;
    QStringList unused_;
};

}  // namespace corvilo::exchange
