/*
 * Reads one table of an Access database and hands each row on as a contact. read() opens the
 * database, settles on a table and builds the column mapping before it streams rows through that
 * mapping. Every failure comes back as the Result; the problem handler is not used.
 * unusedColumns() has its answer only once read() has built the mapping.
 */
#include "JetTableSource.h"

#include "ColumnMapping.h"
#include "JetDatabase.h"

namespace corvilo::exchange {

using platform::Result;

namespace {

// With no table named: the only one, else "data".
Result chooseTable(const QStringList& tables, QString* table) {
    if (tables.size() == 1) {
        *table = tables.first();
    } else if (tables.contains(QStringLiteral("data"), Qt::CaseInsensitive)) {
        *table = QStringLiteral("data");
    } else {
        // Also reached when the database lists no table at all; the message then ends in an empty
        // list.
        return Result::failure(
            QStringLiteral("請指定要匯入哪一個資料表:%1").arg(tables.join(QStringLiteral("、"))));
    }
    return Result::success();
}

}  // namespace

JetTableSource::JetTableSource(QString path, QString table, std::optional<ColumnChoice> choice,
                               QString codePage)
    : path_(std::move(path)),
      table_(std::move(table)),
      choice_(std::move(choice)),
      codePage_(std::move(codePage)) {}

Result JetTableSource::read(const ItemHandler& onItem, const ProblemHandler&,
                            const ProgressHandler& onProgress) {
    QString error;
    const std::unique_ptr<JetDatabase> database = JetDatabase::open(path_, codePage_, &error);
    if (!database) return Result::failure(error);
    QString table = table_;
    // A table named by the caller skips the choice and goes straight to the column lookup.
    if (table.isEmpty()) {
        if (Result chosen = chooseTable(database->tables(), &table); !chosen) return chosen;
    }
    QStringList columns;
    if (Result found = database->columns(table, &columns); !found) return found;
    std::optional<ColumnMapping> mapping;
    if (!choice_) {
        mapping = ColumnMapping::byNames(columns, false);
        // A table maps by itself when it names at least the contact's name as we do; an
        // Address column alone does not make a table of contacts.
        if (mapping->columnsOf(data::kCName).isEmpty() &&
            mapping->columnsOf(data::kEName).isEmpty()) {
            return Result::failure(
                QStringLiteral("資料表「%1」的欄位(%2)沒有一個是通訊錄的欄位名稱;請指定對應,例如 "
                               "CNAME=姓名,TP=電話")
                    .arg(table, columns.join(QStringLiteral("、"))));
        }
    } else {
        mapping = ColumnMapping::chosen(columns, *choice_, &error);
        if (!mapping) return Result::failure(error);
    }
    // Set before the first row, so it holds even if the reading stops or fails later.
    unused_ = mapping->unusedColumns();
    const qint64 total = database->rowCount(table);
    qint64 row = 0;
    bool stopped = false;
    const Result read = database->readRows(table, [&](const QStringList& values) {
        // Counted before use, so the first row has position 1 and the same number serves as the
        // progress done.
        ++row;
        // The contact is handed over before progress is reported; if `onItem` refuses it,
        // `onProgress` is not called for that row.
        stopped = !onItem(SourceItem{mapping->apply(values), row, {}, {}}) ||
                  (onProgress && !onProgress(row, total));
        return !stopped;
    });
    return read;
}

}  // namespace corvilo::exchange
