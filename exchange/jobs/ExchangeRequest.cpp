/*
 * Carries out a whole import or export from a request. An import settles its input first (standard
 * input spooled, file checked, format chosen), then opens the contact store, builds the source for
 * the format and hands both to an ImportJob. An export opens the store the same way and hands it
 * to an ExportJob. Each step returns its failure at once, so later steps can rely on the earlier
 * ones.
 */
#include "ExchangeRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "ContactStore.h"
#include "CsvFileSource.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileChunks.h"
#include "JetDatabase.h"
#include "JetTableSource.h"
#include "UnicodeInput.h"
#include "VCardFileSource.h"

namespace corvilo::exchange {

using platform::Result;

namespace {

// Corvilo's data file, put in place first as the phone book's start puts it.
Result openStore(data::ContactStore& store, const std::function<void(const QString&)>& notice) {
    // Calling an empty std::function throws, so the callback passed on is one that can be called
    // even when the caller gave no `notice`.
    const auto tell = [&notice](const QString& text) {
        if (notice) notice(text);
    };
    return data::DataFileSetup::provide(
        tell, [&store] { return store.open(data::DataFile::nativePath()); });
}

// The formats treat a missing encoding differently: vCard and Access get their default here, while
// CSV gets the empty optional and CsvFileSource guesses.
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

// A known suffix decides without opening the file, whatever its case: "LIST.CSV" is CSV even if
// its content is something else.
std::optional<ImportFormat> guessImportFormat(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == u"vcf" || suffix == u"vcard") return ImportFormat::VCard;
    if (suffix == u"csv") return ImportFormat::Csv;
    if (suffix == u"mdb" || suffix == u"accdb") return ImportFormat::Access;
    if (!checkImportFile(file)) return std::nullopt;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray start = input.read(64);
    // The engine name is 15 characters from byte 4. A shorter file yields a shorter piece, which
    // does not match.
    if (start.mid(4, 15) == "Standard Jet DB" || start.mid(4, 15) == "Standard ACE DB")
        return ImportFormat::Access;
    const QByteArray text = UnicodeInput::converted(start);
    if (text.trimmed().toUpper().startsWith("BEGIN:VCARD")) return ImportFormat::VCard;
    // CSV has no opening mark to recognise, so a CSV file under another suffix ends here and needs
    // its format given.
    return std::nullopt;
}

namespace {

// Standard input ("-") copied to a temporary file: a pipe can be read only once, and the
// readers look at a file twice (its format, a CSV file's encoding) before they read it.
Result spoolStandardInput(QTemporaryFile& spool) {
    QFile input;
    if (!spool.open() || !input.open(stdin, QIODevice::ReadOnly))
        return Result::failure(QStringLiteral("無法讀取標準輸入:%1").arg(spool.errorString()));
    // Blocks of 1 MiB (1 << 20 bytes) keep memory constant however long the input is. The buffer
    // may start uninitialized because just the `got` bytes read into it are written out.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = input.read(chunk.data(), chunk.size());
        if (got < 0) {
            return Result::failure(
                QStringLiteral("讀取標準輸入時發生錯誤:%1").arg(input.errorString()));
        }
        if (got == 0) break;
        if (spool.write(chunk.constData(), got) != got)
            return Result::failure(QStringLiteral("無法暫存標準輸入:%1").arg(spool.errorString()));
    }
    // The readers open the spool by its name, so bytes still in this object's buffer would be
    // missing for them.
    if (!spool.flush())
        return Result::failure(QStringLiteral("無法暫存標準輸入:%1").arg(spool.errorString()));
    return Result::success();
}

}  // namespace

Result runImport(const ImportRequest& given, ImportSummary& summary,
                 const ContactSource::ProgressHandler& onProgress,
                 const std::function<void(const QString&)>& notice) {
    summary = ImportSummary();
    // A copy, because for "-" the file name is replaced by the spool's.
    ImportRequest request = given;
    // Declared at function level because its destructor removes the file, which the source reads
    // until job.run() returns.
    QTemporaryFile spool;
    if (request.file == u"-") {
        if (Result spooled = spoolStandardInput(spool); !spooled) return spooled;
        request.file = spool.fileName();
    }
    // Checked before the store is opened, so an unreadable file or unknown format fails without
    // touching the data file.
    if (Result readable = checkImportFile(request.file); !readable) return readable;
    // A format in the request wins over the guess. Spooled input has a generated name, so its
    // first bytes decide, and piped CSV needs the format stated.
    const std::optional<ImportFormat> format =
        request.format ? request.format : guessImportFormat(request.file);
    if (!format) {
        return Result::failure(
            QStringLiteral("無法判斷「%1」是哪一種檔案;請指定格式(vCard、CSV 或 Access)")
                .arg(request.file));
    }
    data::ContactStore store;
    if (Result opened = openStore(store, notice); !opened) return opened;
    const std::unique_ptr<ContactSource> source = sourceFor(request, *format);
    // The job works on `store` and `*source`, both declared before it and so destroyed after it.
    ImportJob job(store, *source, request.options);
    return job.run(summary, onProgress);
}

// `request.file` goes to the job as given; "-" has no special meaning here, unlike in runImport().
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
