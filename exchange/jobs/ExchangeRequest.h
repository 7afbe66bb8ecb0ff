#pragma once

#include <QString>
#include <optional>

#include "ColumnChoice.h"
#include "ExportJob.h"
#include "ImportJob.h"
#include "TextEncoding.h"

namespace corvilo::exchange {

enum class ImportFormat { VCard, Csv, Access };

// An import as the window or the command line asks for it.
struct ImportRequest {
    QString file;
    std::optional<ImportFormat> format;    // guessed from the file when not given
    std::optional<TextEncoding> encoding;  // guessed (CSV), Big5 (vCard), CP950 (Access)
    QString table;                         // Access: the table to read
    std::optional<ColumnChoice> map;       // nothing: the columns are matched by names
    ImportOptions options;
};

struct ExportRequest {
    QString file;
    ExportOptions options;
};

// The format of a file to import: by its name's suffix, else by its first bytes; nothing
// when neither says.
std::optional<ImportFormat> guessImportFormat(const QString& file);

// Runs the import on Corvilo's data file; the data file's first-use notice, if any, goes
// to `notice`.
platform::Result runImport(const ImportRequest& request, ImportSummary& summary,
                           const ContactSource::ProgressHandler& onProgress,
                           const std::function<void(const QString&)>& notice);

platform::Result runExport(const ExportRequest& request, qint64* written,
                           const ExportJob::ProgressHandler& onProgress,
                           const std::function<void(const QString&)>& notice);

}  // namespace corvilo::exchange
