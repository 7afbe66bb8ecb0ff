#include "ExchangeRequest.h"

#include <QFile>
#include <QFileInfo>

#include "ContactStore.h"
#include "CsvFileSource.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "JetDatabase.h"
#include "JetTableSource.h"
#include "VCardFileSource.h"

namespace corvilo::exchange {

using platform::Result;

namespace {

// Corvilo's data file, put in place first as the phone book's start puts it.
Result openStore(data::ContactStore& store, const std::function<void(const QString&)>& notice) {
    const auto tell = [&notice](const QString& text) {
        if (notice) notice(text);
    };
    return data::DataFileSetup::provide(
        tell, [&store] { return store.open(data::DataFile::nativePath()); });
}

std::unique_ptr<ContactSource> sourceFor(const ImportRequest& request, ImportFormat format) {
    switch (format) {
        case ImportFormat::VCard:
            return std::make_unique<VCardFileSource>(
                request.file, request.encoding.value_or(TextEncoding::big5()));
        case ImportFormat::Csv:
            return std::make_unique<CsvFileSource>(request.file, request.encoding, request.map);
        case ImportFormat::Access:
            return std::make_unique<JetTableSource>(
                request.file, request.table, request.map,
                request.encoding ? QString::fromLatin1(request.encoding->iconvName())
                                 : QString::fromLatin1(JetDatabase::kDefaultCodePage));
    }
    return nullptr;
}

}  // namespace

std::optional<ImportFormat> guessImportFormat(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == u"vcf" || suffix == u"vcard") return ImportFormat::VCard;
    if (suffix == u"csv") return ImportFormat::Csv;
    if (suffix == u"mdb" || suffix == u"accdb") return ImportFormat::Access;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray start = input.read(64);
    if (start.mid(4, 15) == "Standard Jet DB" || start.mid(4, 15) == "Standard ACE DB")
        return ImportFormat::Access;
    QByteArray text = start.startsWith("\xEF\xBB\xBF") ? start.mid(3) : start;
    if (text.trimmed().toUpper().startsWith("BEGIN:VCARD")) return ImportFormat::VCard;
    return std::nullopt;
}

Result runImport(const ImportRequest& request, ImportSummary& summary,
                 const ContactSource::ProgressHandler& onProgress,
                 const std::function<void(const QString&)>& notice) {
    summary = ImportSummary();
    const std::optional<ImportFormat> format =
        request.format ? request.format : guessImportFormat(request.file);
    if (!format) {
        if (!QFileInfo(request.file).isFile())
            return Result::failure(QStringLiteral("找不到檔案「%1」").arg(request.file));
        return Result::failure(
            QStringLiteral("無法判斷「%1」是哪一種檔案;請指定格式(vCard、CSV 或 Access)")
                .arg(request.file));
    }
    data::ContactStore store;
    if (Result opened = openStore(store, notice); !opened) return opened;
    const std::unique_ptr<ContactSource> source = sourceFor(request, *format);
    ImportJob job(store, *source, request.options);
    return job.run(summary, onProgress);
}

Result runExport(const ExportRequest& request, qint64* written,
                 const ExportJob::ProgressHandler& onProgress,
                 const std::function<void(const QString&)>& notice) {
    *written = 0;
    data::ContactStore store;
    if (Result opened = openStore(store, notice); !opened) return opened;
    ExportJob job(store, request.file, request.options);
    return job.run(written, onProgress);
}

}  // namespace corvilo::exchange
