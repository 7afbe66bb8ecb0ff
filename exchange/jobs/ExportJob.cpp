#include "ExportJob.h"

#include <QUuid>
#include <optional>

#include "ContactStore.h"
#include "CsvWriter.h"
#include "ExportTarget.h"
#include "PrivateSaveFile.h"
#include "ReadTransaction.h"
#include "VCardWriter.h"

namespace corvilo::exchange {

using data::ContactRecord;
using platform::Result;

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;

// A UID that stays the same for a row across exports: a name-based UUID of its rowid.
QString stableUid(data::RowId rowid) {
    static const QUuid kNamespace(QStringLiteral("{6f1b7e52-0c55-4b3e-9a4e-2f4c5d8a7b10}"));
    return QStringLiteral("urn:uuid:") +
           QUuid::createUuidV5(kNamespace, QString::number(rowid)).toString(QUuid::WithoutBraces);
}

QString contactName(const ContactRecord& record) {
    return record[data::kCName].isEmpty() ? record[data::kEName] : record[data::kCName];
}

// Contacts written to the file in the chosen format, a buffer at a time; the first
// failure is kept.
class ContactFileWriter {
public:
    ContactFileWriter(platform::PrivateSaveFile& file, const QString& path,
                      const ExportOptions& options)
        : file_(file),
          path_(path),
          format_(options.format),
          csv_(options.encoding),
          version_(options.format == ExportFormat::VCard40 ? VCardVersion::V40
                                                           : VCardVersion::V30) {
        buffer_.reserve(kFlushBytes + kFlushBytes / 4);
        if (format_ == ExportFormat::Csv) buffer_.append(csv_.header());
    }

    // The contact that is the `number`th of the export.
    bool append(data::RowId rowid, const ContactRecord& record, qint64 number) {
        if (format_ != ExportFormat::Csv) {
            VCardWriter::append(buffer_, record, stableUid(rowid), version_);
            return true;
        }
        QString problem;
        if (csv_.appendRow(buffer_, record, &problem)) return true;
        failure_ = Result::failure(QStringLiteral("第 %1 筆聯絡人「%2」%3,沒有匯出")
                                       .arg(number)
                                       .arg(contactName(record), problem));
        return false;
    }

    bool flushIfFull() {
        if (buffer_.size() < kFlushBytes) return true;
        if (file_.write(buffer_) != buffer_.size()) {
            failure_ = writeError();
            return false;
        }
        buffer_.truncate(0);  // keeps its memory for the next buffer
        return true;
    }

    void cancel() { failure_ = Result::failure(QStringLiteral("已取消,沒有寫出檔案")); }
    const std::optional<Result>& failure() const { return failure_; }

    Result commit() {
        if (file_.write(buffer_) != buffer_.size() || !file_.commit()) return writeError();
        return Result::success();
    }

private:
    Result writeError() const {
        return Result::failure(
            QStringLiteral("寫入「%1」時發生錯誤:%2").arg(path_, file_.errorString()));
    }

    platform::PrivateSaveFile& file_;
    const QString& path_;
    ExportFormat format_;
    CsvWriter csv_;
    VCardVersion version_;
    QByteArray buffer_;
    std::optional<Result> failure_;
};

}  // namespace

ExportJob::ExportJob(data::ContactStore& store, QString path, ExportOptions options)
    : store_(store), path_(std::move(path)), options_(std::move(options)) {}

Result ExportJob::run(qint64* written, const ProgressHandler& onProgress) {
    *written = 0;
    QString resolved;
    const ExportTarget target(store_.filePath());
    if (Result allowed = target.resolve(path_, &resolved); !allowed) return allowed;
    // Nobody else reads the contacts while they are written; the file gets its final mode
    // when it is complete.
    platform::PrivateSaveFile file(resolved);
    if (!file.open()) {
        return Result::failure(QStringLiteral("無法寫入「%1」:%2").arg(path_, file.errorString()));
    }

    data::ReadTransaction snapshot(store_.database());
    if (!snapshot.result()) return snapshot.result();
    const std::int64_t total = store_.count();
    ContactFileWriter writer(file, path_, options_);
    Result read = store_.readAll([&](data::RowId rowid, const ContactRecord& record) {
        if (!writer.append(rowid, record, *written + 1)) return false;
        ++*written;
        if (!writer.flushIfFull()) return false;
        if (onProgress && !onProgress(*written, total)) {
            writer.cancel();
            return false;
        }
        return true;
    });
    if (!read) return read;
    if (writer.failure()) return *writer.failure();
    return writer.commit();
}

}  // namespace corvilo::exchange
