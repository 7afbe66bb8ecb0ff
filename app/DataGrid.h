#pragma once

#include <QWidget>

#include "RecordCursor.h"

class QLabel;
class QModelIndex;
class QTableView;

namespace corvilo {

class RecordTableModel;

// The browse grid: a caption line over a read-only table of the record cursor, one row per
// record. The grid's current row is the cursor's current row both ways: choosing a row
// moves the cursor, and a move of the cursor selects and shows its row. A double-click on
// a row, or Enter, asks to go back to the record view.
class DataGrid : public QWidget {
    Q_OBJECT

public:
    DataGrid(corvilo::data::RecordCursor& cursor, QWidget* parent = nullptr);
    ~DataGrid() override;
    Q_DISABLE_COPY_MOVE(DataGrid)

    QString caption() const;
    void setCaption(const QString& caption);

    int columnCount() const;
    QString columnCaption(int column) const;
    void setColumnCaption(int column, const QString& caption);
    int columnWidth(int column) const;
    void setColumnWidth(int column, float width);

    QTableView* view() const { return view_; }
    RecordTableModel* model() const { return model_; }

Q_SIGNALS:
    // The user asked to return to the record view.
    void returnRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildView();
    void attachView();
    void detachView();
    void showCursorRow(int row);
    void moveCursorTo(const QModelIndex& current);

    corvilo::data::RecordCursor& cursor_;
    RecordTableModel* model_ = nullptr;
    QLabel* caption_ = nullptr;
    QTableView* view_ = nullptr;
    bool followingCursor_ = false;
};

}  // namespace corvilo
