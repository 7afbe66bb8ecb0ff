#pragma once

#include <QMainWindow>
#include <QStringView>
#include <array>
#include <cstdint>

#include "ContactColumns.h"
#include "DesktopCommands.h"
#include "ProgramState.h"
#include "RecordCommand.h"
#include "RecordCursor.h"
#include "Result.h"
#include "frmmainMenus.h"

class QAbstractButton;
class QAction;
class QDataWidgetMapper;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;

namespace corvilo {

class BrowseMode;
class ContactFieldDelegate;
class CurrentContactModel;
class DataGrid;
class SearchMenu;

// The phone book's main window: the current contact of the record cursor in nine text
// boxes, the ten record-command buttons, the menus and the status line.
//
// The window is in the view state (fields read-only, navigation and editing available) or
// the edit state (fields editable, only Save and Cancel). Every record command goes
// through RunRecordCommand.
class frmmain : public QMainWindow {
    Q_OBJECT

public:
    explicit frmmain(QWidget* parent = nullptr);
    ~frmmain() override;
    Q_DISABLE_COPY_MOVE(frmmain)

    corvilo::data::RecordCursor& Adodc1() { return cursor_; }
    const corvilo::data::RecordCursor& Adodc1() const { return cursor_; }
    ProgramState& state() { return state_; }
    const ProgramState& state() const { return state_; }

    QString statusText() const;
    void setStatusText(const QString& text);

    // The record-command dispatcher, by button index: 0 first, 1 previous, 2 next, 3 last,
    // 4 browse, 5 add, 6 delete, 7 edit, 8 save, 9 cancel. Any other index does nothing.
    void RunRecordCommand(int Index);
    void RunRecordCommand(RecordCommand command);

    // Rewrites the status line from the cursor; without a current row it is left as it was.
    void ShowRecordPosition();

    void LockFields();
    void UnlockFields();
    void SetViewState();
    void SetEditState();
    bool isEditState() const { return editState_; }

    const MenuActions& menus() const { return menus_; }
    // A menu, menu item or separator by its object name (e.g. u"scname"); null when there
    // is none.
    QAction* menuAction(QStringView objectName) const;
    // The widget holding the fields, buttons, grid and status line: the window's image.
    QWidget* clientArea() const { return clientArea_; }
    QWidget* DG1() const;
    QAbstractButton* cmdcontrol(int index) const;
    QLabel* label(int column) const;
    QWidget* field(int column) const;
    // The text a field's box shows.
    QString fieldText(int column) const;
    std::uint8_t editKind() const { return EditKind; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building the window.
    void buildClientArea();
    void buildLabelsAndFields();
    void buildCommandButtons();
    void buildStatusBar();
    void buildMenus();
    void buildBrowseAndSearch();
    void arrangeTabOrder();
    void setWindowIconFromResource();

    // What the desktop commands may see of the window.
    DesktopCommands::Window desktopView();

    // The window's handlers.
    void Load();
    void Unload();
    // Whether the window may close now: true without a pending record, else as the user
    // answers the question whether to save it first.
    bool mayClose();
    void openCursor();
    // What the window does when the cursor moves or fails between events.
    void followCursor();
    // Buttons, menu items and fields as the view state (false) or the edit state (true) has
    // them.
    void applyState(bool editing);

    // Binding of the text boxes to the cursor's current row.
    void bindFields();
    void reportTypingFailure(const QString& reason);
    const QAction* menuItemWithShortcut(const QKeySequence& keys) const;

    // The ten record commands.
    void MoveToFirst();
    void MoveToPrevious();
    void MoveToNext();
    void MoveToLast();
    void Browse();
    void AddRecord();
    void DeleteRecord();
    void EditRecord();
    void SaveRecord();
    // Where the cursor stands after a save: on the saved record.
    corvilo::data::RecordCursor::Landing landingAfterSave() const;
    void CancelRecord();
    bool hasCurrentRow() const;
    // The status line after the rows were read again: the position, or nothing when no
    // contact is left.
    void showPositionAfterReload();
    void rememberPosition();
    // Reports a step the command expects to succeed; false when it failed.
    bool expectSuccess(const corvilo::platform::Result& step, QStringView whatFailed);

    ProgramState state_;
    corvilo::data::RecordCursor cursor_;
    std::uint8_t EditKind = 0;
    bool editState_ = false;
    bool typingFailureShown_ = false;

    QWidget* clientArea_ = nullptr;
    DataGrid* grid_ = nullptr;
    BrowseMode* browse_ = nullptr;
    SearchMenu* search_ = nullptr;
    CurrentContactModel* contact_ = nullptr;
    QDataWidgetMapper* mapper_ = nullptr;
    ContactFieldDelegate* delegate_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    std::array<QLabel*, corvilo::data::kColumnCount> labels_{};
    std::array<QWidget*, corvilo::data::kColumnCount> fields_{};
    std::array<QPushButton*, kRecordCommandCount> buttons_{};
    MenuActions menus_;
};

}  // namespace corvilo
