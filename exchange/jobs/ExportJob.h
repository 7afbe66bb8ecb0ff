#pragma once

#include <QString>
#include <functional>

#include "Result.h"
#include "TextEncoding.h"

namespace corvilo::data {
class ContactStore;
}

namespace corvilo::exchange {

enum class ExportFormat { VCard30, VCard40, Csv };

struct ExportOptions {
    ExportFormat format = ExportFormat::VCard30;
    TextEncoding encoding = TextEncoding::utf8();  // CSV only; vCards are always UTF-8
};

// Writes every contact of the data file, in rowid order, to a file: through a temporary
// file beside it that is renamed over the target only once all is written and flushed, so
// a failed or cancelled export leaves no half file (and an existing file as it was). Reads
// the data file in batches, in one snapshot, and never changes it.
class ExportJob {
public:
    using ProgressHandler = std::function<bool(qint64 done, qint64 total)>;

    // Never onto the data file, the files beside it or into its folders (ExportTarget).
    ExportJob(data::ContactStore& store, QString path, ExportOptions options);
    platform::Result run(qint64* written, const ProgressHandler& onProgress = {});

private:
    data::ContactStore& store_;
    QString path_;
    ExportOptions options_;
};

}  // namespace corvilo::exchange
