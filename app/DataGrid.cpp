#include "DataGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "Fonts.h"
#include "RecordTableModel.h"

namespace corvilo {

using corvilo::data::RecordCursor;

namespace {

QFont gridFont() {
    return corvilo::platform::Fonts::ming(9);
}

}  // namespace

DataGrid::DataGrid(RecordCursor& cursor, QWidget* parent)
    : QWidget(parent), cursor_(cursor), model_(new RecordTableModel(cursor, this)) {
    setFont(gridFont());
    // The grid lies over the record view. At scale 2 the view's frame leaves device pixels
    // along its lower edge unpainted, where the buttons beneath showed as strips: the grid
    // paints its whole area itself.
    setAutoFillBackground(true);
    caption_ = new QLabel(this);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setFrameShape(QFrame::Panel);
    caption_->setFrameShadow(QFrame::Raised);
    caption_->setAutoFillBackground(true);
    caption_->setBackgroundRole(QPalette::Button);
    caption_->setVisible(false);
    buildView();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(view_, 1);

    connect(model_, &RecordTableModel::currentRowChanged, this, &DataGrid::showCursorRow);
    showCursorRow(model_->currentRow());
}

DataGrid::~DataGrid() = default;

void DataGrid::buildView() {
    view_ = new QTableView(this);
    view_->setFont(gridFont());
    view_->horizontalHeader()->setFont(gridFont());
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setWordWrap(false);
    view_->setCornerButtonEnabled(false);
    // The grid scrolls to the cursor's row itself (showCursorRow).
    view_->setAutoScroll(false);
    // Every row has the same height, so a million rows lay out as cheaply as ten. The row
    // header is set up before the model arrives: changed afterwards, it would visit every row.
    QHeaderView* rows = view_->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    rows->hide();
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->installEventFilter(this);
    attachView();
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) Q_EMIT returnRequested();
    });
}

QString DataGrid::caption() const {
    return caption_->text();
}

void DataGrid::setCaption(const QString& caption) {
    caption_->setText(caption);
    caption_->setVisible(!caption.isEmpty());
}

int DataGrid::columnCount() const {
    return model_->columnCount();
}

QString DataGrid::columnCaption(int column) const {
    return model_->headerData(column, Qt::Horizontal).toString();
}

void DataGrid::setColumnCaption(int column, const QString& caption) {
    model_->setHeaderData(column, Qt::Horizontal, caption);
}

int DataGrid::columnWidth(int column) const {
    return view_->columnWidth(column);
}

void DataGrid::setColumnWidth(int column, float width) {
    view_->setColumnWidth(column, static_cast<int>(std::lround(width)));
}

// The cursor moved: its row becomes the grid's current row and is scrolled into view.
void DataGrid::showCursorRow(int row) {
    if (view_->model() != model_) return;
    QItemSelectionModel* selection = view_->selectionModel();
    const bool wasFollowing = followingCursor_;
    followingCursor_ = true;
    if (row < 0) {
        selection->clearSelection();
        selection->clearCurrentIndex();
    } else {
        const int column = std::max(view_->currentIndex().column(), 0);
        const QModelIndex index = model_->index(row, column);
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Only rows scroll: a cell half out of view must not slide away under a double-click.
        const int across = view_->horizontalScrollBar()->value();
        view_->scrollTo(index);
        view_->horizontalScrollBar()->setValue(across);
    }
    followingCursor_ = wasFollowing;
}

// The user chose a row in the grid: the cursor stands on it.
void DataGrid::moveCursorTo(const QModelIndex& current) {
    if (followingCursor_ || model_->changingRows() || !current.isValid()) return;
    const std::int64_t position = std::int64_t{current.row()} + 1;
    if (cursor_.knownBookmark() == position) return;
    // A cursor that cannot move (a pending edit) keeps its row, and so does the grid.
    if (!cursor_.setBookmark(position)) showCursorRow(model_->currentRow());
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Q_EMIT returnRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DataGrid::event(QEvent* event) {
    if (event->type() == QEvent::ShowToParent) attachView();
    if (event->type() == QEvent::HideToParent) detachView();
    return QWidget::event(event);
}

// Hidden, the view has no model: its row header would otherwise keep a section for every
// record and walk them all on each saved or deleted one. Shown, it lays the rows out once.
void DataGrid::attachView() {
    if (view_->model() == model_) return;
    view_->setModel(model_);
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { moveCursorTo(current); });
    showCursorRow(model_->currentRow());
}

void DataGrid::detachView() {
    if (view_->model() != model_) return;
    view_->setModel(nullptr);
}

void DataGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    view_->setFocus();
}

}  // namespace corvilo
