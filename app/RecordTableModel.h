#pragma once

#include <QAbstractTableModel>
#include <QCache>
#include <array>
#include <cstdint>
#include <optional>

#include "ContactRecord.h"
#include "RecordCursor.h"

namespace corvilo {

// The record cursor as a table: one row per record, one column per column of `data`.
// Rows are read through the cursor only when a view asks for them, and a bounded cache
// keeps the recent ones, so a million records cost what the rows in view cost. The model
// is read-only; it tells its view which row is the cursor's current one.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // How many rows the cache keeps: a few screens of a tall grid.
    static constexpr int kCachedRows = 1024;

    explicit RecordTableModel(const corvilo::data::RecordCursor& cursor, QObject* parent = nullptr);
    ~RecordTableModel() override;
    Q_DISABLE_COPY_MOVE(RecordTableModel)

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column headings show the column names until a heading is set.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // Whether the views are being told of an inserted or removed row; a view's own moves
    // meanwhile are its reaction to the change, not the user's.
    bool changingRows() const { return shift_.has_value(); }

    // The row of the cursor's current record, or -1 when it has none.
    int currentRow() const;

    // For tests and benchmarks: rows held in the cache, and rows read from the cursor.
    // The cache is bounded far below INT_MAX.
    int cachedRowCount() const { return static_cast<int>(cache_.count()); }
    std::int64_t rowsFetched() const { return rowsFetched_; }

Q_SIGNALS:
    // The cursor moved; `row` is its new current row, or -1.
    void currentRowChanged(int row);

private:
    void resetRows();
    void showInsertedRow(std::int64_t position);
    void showRemovedRow(std::int64_t position);
    void showChangedRow(std::int64_t position);
    void followCurrent();
    void showMappedRows();
    const corvilo::data::ContactRecord* record(int row) const;
    static int clampedCount(std::int64_t count);

    const corvilo::data::RecordCursor& cursor_;
    int rowCount_ = 0;
    // While a view is told of an inserted (by 1) or removed (by -1) row, rows from `from`
    // on are where they were before the change.
    struct Shift {
        int from;
        int by;
    };
    std::optional<Shift> shift_;
    std::array<QString, corvilo::data::kColumnCount> headings_;
    mutable QCache<int, corvilo::data::ContactRecord> cache_;
    mutable std::int64_t rowsFetched_ = 0;
    mutable bool rowsMissing_ = false;  // a row was asked for that the cursor could not give
};

}  // namespace corvilo
