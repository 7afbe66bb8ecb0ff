#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>

class QAction;

namespace corvilo {

class DataGrid;

// The browse state of the main window: the browse command covers the record view with the
// grid, and the grid's return notification goes back to the record view. Only the three
// Edit menu items change their state on the way.
class BrowseMode : public QObject {
    Q_OBJECT

public:
    // The Edit menu items addnewdata, editdata and deletedata, in that order.
    using EditItems = std::array<QPointer<QAction>, 3>;

    BrowseMode(DataGrid& grid, EditItems editItems, std::function<void()> showRecordPosition,
               QObject* parent = nullptr);
    ~BrowseMode() override;
    Q_DISABLE_COPY_MOVE(BrowseMode)

    // The browse command; it runs in full also while the grid is shown.
    void Browse();
    // Caption, size, headings and widths of the grid; widths the user dragged are reset.
    void SetupGrid();
    void DisableEditMenus();
    void EnableEditMenus();
    // The grid's return handler.
    void DG1_Return();

    bool isBrowsing() const;

private:
    void setEditMenusEnabled(bool enabled);

    DataGrid& grid_;
    EditItems editItems_;
    std::function<void()> showRecordPosition_;
};

}  // namespace corvilo
