/*
 * Switches the main window between its record view and the grid lying over it. Browse() locks the
 * Edit items before showing and setting up the grid; the grid's returnRequested signal leads to
 * DG1_Return(), which undoes both and then calls the callback. No mode flag is kept: the grid's
 * own visibility is the state.
 */
#include "BrowseMode.h"

#include <QAction>

#include "ContactForm.h"
#include "DataGrid.h"

namespace corvilo {

using corvilo::data::kColumnCount;

namespace {

constexpr QSize kGridSize{343, 437};

}  // namespace

BrowseMode::BrowseMode(DataGrid& grid, EditItems editItems,
                       std::function<void()> showRecordPosition, QObject* parent)
    : QObject(parent),
      grid_(grid),
      editItems_(std::move(editItems)),
      showRecordPosition_(std::move(showRecordPosition)) {
    connect(&grid_, &DataGrid::returnRequested, this, &BrowseMode::DG1_Return);
}

BrowseMode::~BrowseMode() = default;

void BrowseMode::Browse() {
    DisableEditMenus();
    grid_.setVisible(true);
    grid_.raise();
    SetupGrid();
}

void BrowseMode::SetupGrid() {
    grid_.setCaption(QStringLiteral("Corvilo資料瀏覽"));
    grid_.resize(kGridSize);
    for (int column = 0; column < kColumnCount; ++column) {
        grid_.setColumnCaption(column,
                               data::kColumnHeadings[static_cast<size_t>(column)].toString());
    }
    std::array<float, kColumnCount> widths{};
    for (int column = 0; column < kColumnCount; ++column) {
        // The nine widths add up to 2850 pixels against a grid 343 wide, so columns are reached by
        // scrolling sideways.
        widths[static_cast<size_t>(column)] =
            static_cast<float>(kContactFields[static_cast<size_t>(column)].gridWidth);
    }
    for (int column = 0; column < kColumnCount; ++column)
        grid_.setColumnWidth(column, widths[static_cast<size_t>(column)]);
}

void BrowseMode::DisableEditMenus() {
    setEditMenusEnabled(false);
}

void BrowseMode::EnableEditMenus() {
    setEditMenusEnabled(true);
}

void BrowseMode::setEditMenusEnabled(bool enabled) {
    for (const auto& item : editItems_) {
        // A QPointer turns null when its action is destroyed, so that item is skipped.
        if (item) item->setEnabled(enabled);
    }
}

void BrowseMode::DG1_Return() {
    EnableEditMenus();
    grid_.setVisible(false);
    if (showRecordPosition_) showRecordPosition_();
}

bool BrowseMode::isBrowsing() const {
    // isHidden() reads the grid's own state, so hiding the main window does not end browsing, as
    // isVisible() would suggest.
    return !grid_.isHidden();
}

}  // namespace corvilo
