#include "ExportJob.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include "ContactStore.h"
#include "CsvWriter.h"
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

}  // namespace

ExportJob::ExportJob(data::ContactStore& store, QString path, ExportOptions options)
    : store_(store), path_(std::move(path)), options_(std::move(options)) {}

Result ExportJob::run(qint64* written, const ProgressHandler& onProgress) {
    *written = 0;
    const QFileInfo target(path_);
    if (!target.absoluteDir().exists())
        return Result::failure(QStringLiteral("資料夾「%1」不存在").arg(target.absolutePath()));
    if (target.isDir()) return Result::failure(QStringLiteral("「%1」是資料夾").arg(path_));
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        return Result::failure(QStringLiteral("無法寫入「%1」:%2").arg(path_, file.errorString()));
    }

    data::ReadTransaction snapshot(store_.database());
    if (!snapshot.result()) return snapshot.result();
    const std::int64_t total = store_.count();
    CsvWriter csv(options_.encoding);
    QByteArray buffer;
    if (options_.format == ExportFormat::Csv) buffer = csv.header();
    std::optional<Result> failure;
    const VCardVersion version =
        options_.format == ExportFormat::VCard40 ? VCardVersion::V40 : VCardVersion::V30;

    const Result read = store_.readAll([&](data::RowId rowid, const ContactRecord& record) {
        if (options_.format == ExportFormat::Csv) {
            QString problem;
            if (!csv.appendRow(buffer, record, &problem)) {
                failure = Result::failure(QStringLiteral("第 %1 筆聯絡人「%2」%3,沒有匯出")
                                              .arg(*written + 1)
                                              .arg(contactName(record), problem));
                return false;
            }
        } else {
            VCardWriter::append(buffer, record, stableUid(rowid), version);
        }
        ++*written;
        if (buffer.size() >= kFlushBytes) {
            if (file.write(buffer) != buffer.size()) {
                failure = Result::failure(
                    QStringLiteral("寫入「%1」時發生錯誤:%2").arg(path_, file.errorString()));
                return false;
            }
            buffer.clear();
        }
        if (onProgress && !onProgress(*written, total)) {
            failure = Result::failure(QStringLiteral("已取消,沒有寫出檔案"));
            return false;
        }
        return true;
    });
    if (!read) return read;
    if (failure) return *failure;
    if (file.write(buffer) != buffer.size() || !file.commit()) {
        return Result::failure(
            QStringLiteral("寫入「%1」時發生錯誤:%2").arg(path_, file.errorString()));
    }
    return Result::success();
}

}  // namespace corvilo::exchange
