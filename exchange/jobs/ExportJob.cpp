#include "ExportJob.h"

#include <optional>

#include "CardEdits.h"
#include "ContactStore.h"
#include "ContactUids.h"
#include "ControlCharacters.h"
#include "CsvWriter.h"
#include "ExportTarget.h"
#include "KeptCard.h"
#include "KeptCardTable.h"
#include "PrivateSaveFile.h"
#include "ReadTransaction.h"
#include "VCardWriter.h"

namespace corvilo::exchange {

using data::ContactRecord;
using platform::Result;

namespace {

constexpr qsizetype kFlushBytes = 1 << 20;

QString contactName(const ContactRecord& record) {
    return record[data::kCName].isEmpty() ? record[data::kEName] : record[data::kCName];
}

// Contacts written to the file in the chosen format, a buffer at a time; the first
// failure is kept.
class ContactFileWriter {
public:
    ContactFileWriter(platform::PrivateSaveFile& file, const QString& path,
                      const ExportOptions& options, data::KeptCardTable::InOrder& cards,
                      ContactUids& uids)
        : file_(file),
          cards_(cards),
          uids_(uids),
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
            if (const auto control = firstControlCharacter(record)) {
                failure_ =
                    Result::failure(QStringLiteral("第 %1 筆聯絡人「%2」%3,沒有匯出")
                                        .arg(number)
                                        .arg(contactName(record), u'的' + control->description()));
                return false;
            }
            if (!appendCard(rowid, record)) {
                failure_ = Result::failure(
                    QStringLiteral("第 %1 筆聯絡人「%2」的名片含有控制字元,沒有匯出")
                        .arg(number)
                        .arg(contactName(record)));
                return false;
            }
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

    // Whether the export goes on after `done` of `total`: false once the user cancelled.
    bool goOn(const ExportJob::ProgressHandler& onProgress, qint64 done, qint64 total) {
        if (!onProgress || onProgress(done, total)) return true;
        failure_ = Result::failure(QStringLiteral("已取消,沒有寫出檔案"));
        return false;
    }
    const std::optional<Result>& failure() const { return failure_; }

    Result commit() {
        if (file_.write(buffer_) != buffer_.size() || !file_.commit()) return writeError();
        return Result::success();
    }

private:
    // A contact that came with a card goes out as that card, with everything it had and
    // the fields changed since rewritten, in its own version; false for a card whose other
    // properties hold a control character.
    bool appendCard(data::RowId rowid, const ContactRecord& record) {
        const std::optional<QByteArray> text = cards_.cardOf(rowid);
        const std::optional<KeptCard> card = text ? KeptCard::read(*text) : std::nullopt;
        if (!card) {
            VCardWriter::append(buffer_, record, uidOf(rowid), version_);
            return true;
        }
        const QString uid = card->contact().uid.isEmpty() ? uidOf(rowid) : QString();
        QByteArray out = CardEdits::patch(*card, record, uid, QDateTime::currentDateTimeUtc());
        if (holdsControlCharacter(out)) return false;
        if (!out.endsWith('\n')) out.append("\r\n");
        buffer_.append(out);
        return true;
    }

    QString uidOf(data::RowId rowid) { return QStringLiteral("urn:uuid:") + uids_.uidOf(rowid); }

    Result writeError() const {
        return Result::failure(
            QStringLiteral("寫入「%1」時發生錯誤:%2").arg(path_, file_.errorString()));
    }

    platform::PrivateSaveFile& file_;
    data::KeptCardTable::InOrder& cards_;
    ContactUids& uids_;
    const QString& path_;
    ExportFormat format_;
    CsvWriter csv_;
    VCardVersion version_;
    QByteArray buffer_;
    std::optional<Result> failure_;
};

// The UIDs of the vCards are the one thing an export writes to the data file, in a table
// of its own, and only for contacts that have none yet.
Result assignUids(ContactUids& uids, ExportFormat format) {
    return format == ExportFormat::Csv ? Result::success() : uids.assign();
}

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

    ContactUids uids(store_.database());
    if (Result assigned = assignUids(uids, options_.format); !assigned) return assigned;
    data::ReadTransaction snapshot(store_.database());
    if (!snapshot.result()) return snapshot.result();
    const std::int64_t total = store_.count();
    data::KeptCardTable::InOrder cards(store_.database());
    ContactFileWriter writer(file, path_, options_, cards, uids);
    Result read = store_.readAll([&](data::RowId rowid, const ContactRecord& record) {
        if (!writer.append(rowid, record, *written + 1)) return false;
        ++*written;
        if (!writer.flushIfFull()) return false;
        return writer.goOn(onProgress, *written, total);
    });
    if (!read) return read;
    if (writer.failure()) return *writer.failure();
    return writer.commit();
}

}  // namespace corvilo::exchange
