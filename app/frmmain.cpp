#include "frmmain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataWidgetMapper>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "AccessibleLabels.h"
#include "BrowseMode.h"
#include "ContactFieldDelegate.h"
#include "ContactForm.h"
#include "CurrentContactModel.h"
#include "DataFile.h"
#include "DataGrid.h"
#include "DesktopWiring.h"
#include "EnterPressesButton.h"
#include "MessageBox.h"
#include "PositionText.h"
#include "RemarkBox.h"
#include "SavedPosition.h"
#include "SearchMenu.h"
#include "WindowKit.h"
#include "frmmainLayout.h"
#include "mainModuleConstants.h"

namespace corvilo {

using corvilo::data::kColumnCount;
using corvilo::data::kRemark;
using corvilo::platform::Result;

namespace {

constexpr int kLastNavigationAndEditButton = indexOf(RecordCommand::Edit);

}  // namespace

frmmain::frmmain(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(corvilo::mainModule::kProgramTitle.toString());
    // Text boxes and buttons use the face a Traditional Chinese desktop uses for windows;
    // its short line height fits the boxes' 18 pixels.
    setFont(corvilo::platform::Fonts::windowFont());
    setWindowIconFromResource();
    corvilo::platform::WindowKit::centreWhenFirstShown(*this);
    buildClientArea();
    buildMenus();
    buildBrowseAndSearch();
    // Dialing, e-mail, web site, printing, About.
    corvilo::DesktopWiring::connect(menus_, desktopView(), this);
    arrangeTabOrder();
    // The menu bar sits above the client area; the whole window cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    bindFields();
    followCursor();
    Load();
}

frmmain::~frmmain() = default;

// ---------------------------------------------------------------------------------------
// Building the window

void frmmain::setWindowIconFromResource() {
    setWindowIcon(QIcon(QStringLiteral(":/icons/corvilo.svg")));
}

void frmmain::buildClientArea() {
    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("clientArea"));
    clientArea_->setFixedSize(
        corvilo::frmmainLayout::toPixels(corvilo::frmmainLayout::kClientArea).size());
    setCentralWidget(clientArea_);
    buildLabelsAndFields();
    buildCommandButtons();
    buildStatusBar();
    // The browse grid, hidden until the browse command covers the record view with it.
    grid_ = new DataGrid(cursor_, clientArea_);
    grid_->setObjectName(QStringLiteral("DG1"));
    grid_->setGeometry(corvilo::frmmainLayout::toPixels(corvilo::frmmainLayout::kGrid));
    grid_->hide();
}

void frmmain::buildLabelsAndFields() {
    const QFont labelFont =
        corvilo::platform::Fonts::ming(corvilo::frmmainLayout::kLabelFontPoints, QFont::Bold);
    for (int column = 0; column < kColumnCount; ++column) {
        const auto& definition = kContactFields[static_cast<size_t>(column)];
        QLabel* label = corvilo::platform::WindowKit::makeLabel(
            clientArea_, QStringLiteral("Label%1").arg(column + 1), definition.label.toString(),
            corvilo::frmmainLayout::kLabels[static_cast<size_t>(column)]);
        label->setFont(labelFont);
        label->adjustSize();  // sized to its text
        labels_[static_cast<size_t>(column)] = label;

        const QString name = definition.textBox.toString();
        const corvilo::platform::TwipsRect place =
            corvilo::frmmainLayout::kTextBoxes[static_cast<size_t>(column)];
        QWidget* box =
            column == kRemark
                ? static_cast<QWidget*>(corvilo::platform::WindowKit::makeMultiLineBox<RemarkBox>(
                      clientArea_, name, place))
                : corvilo::platform::WindowKit::makeTextBox(clientArea_, name, place);
        box->installEventFilter(this);
        corvilo::platform::AccessibleLabels::tie(*label, *box);
        fields_[static_cast<size_t>(column)] = box;
    }
}

void frmmain::buildCommandButtons() {
    for (int index = 0; index < corvilo::frmmainLayout::kCommandCount; ++index) {
        const auto& definition =
            corvilo::frmmainLayout::kCommandButtons[static_cast<size_t>(index)];
        // No button is the window's default: Enter presses only the button that has the
        // focus.
        QPushButton* button = corvilo::platform::WindowKit::makeButton(
            clientArea_, QStringLiteral("cmdcontrol(%1)").arg(index), definition.caption.toString(),
            definition.place);
        button->setProperty("Index", index);
        EnterPressesButton::install(button);
        connect(button, &QPushButton::clicked, this, [this, index] { RunRecordCommand(index); });
        buttons_[static_cast<size_t>(index)] = button;
    }
}

void frmmain::buildStatusBar() {
    statusBar_ = new QStatusBar(clientArea_);
    statusBar_->setObjectName(QStringLiteral("SB1"));
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setGeometry(corvilo::frmmainLayout::toPixels(corvilo::frmmainLayout::kStatusBar));
    // The one panel is placed by hand rather than by the bar's layout, so that it can be
    // exactly as wide as the client area.
    statusPanel_ = new QLabel(statusBar_);
    statusPanel_->setObjectName(QStringLiteral("SB1Panel1"));
    statusPanel_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    statusPanel_->setIndent(4);
    statusPanel_->setGeometry(0, 0, statusBar_->width(), statusBar_->height());
}

void frmmain::buildMenus() {
    using namespace corvilo::frmmainMenus;
    // Six Chinese captions must fit in 365 pixels; the style's roomy item padding would
    // push the last menu behind the bar's extension button.
    menuBar()->setStyleSheet(
        QStringLiteral("QMenuBar { spacing: 1px; } QMenuBar::item { padding: 3px 3px; }"));
    std::array<QMenu*, kMenus.size()> menus{};
    for (size_t index = 0; index < kMenus.size(); ++index) {
        menus[index] = menuBar()->addMenu(kMenus[index].caption.toString());
        menus[index]->setObjectName(kMenus[index].name.toString());
        menus[index]->menuAction()->setObjectName(kMenus[index].name.toString());
    }
    for (const MenuItem& item : kMenuItems) {
        QMenu* menu = menus[static_cast<size_t>(item.menu)];
        QAction* action =
            item.caption == u"-" ? menu->addSeparator() : menu->addAction(item.caption.toString());
        action->setObjectName(item.name.toString());
        if (item.slot) menus_.*item.slot = action;
        if (item.shortcut != kNoShortcut) action->setShortcut(QKeySequence(item.shortcut));
        if (const auto command = item.command) {
            connect(action, &QAction::triggered, this,
                    [this, command] { RunRecordCommand(*command); });
        }
    }
    connect(menus_.Quit, &QAction::triggered, this, &QWidget::close);
}

// The browse state and the Search menu; both need the menu items built first.
void frmmain::buildBrowseAndSearch() {
    const auto showRecordPosition = [this] { ShowRecordPosition(); };
    browse_ = new BrowseMode(*grid_, {menus_.addnewdata, menus_.editdata, menus_.deletedata},
                             showRecordPosition, this);
    search_ = new SearchMenu(
        SearchContext{cursor_, state_, showRecordPosition, [this] { return isEditState(); }}, this);
    search_->connectItems([this](QStringView name) { return menuAction(name); });
}

void frmmain::arrangeTabOrder() {
    QWidget* previous = fields_[0];
    for (size_t column = 1; column < fields_.size(); ++column) {
        QWidget::setTabOrder(previous, fields_[column]);
        previous = fields_[column];
    }
    for (const int index : corvilo::frmmainLayout::kButtonTabOrder) {
        QWidget::setTabOrder(previous, buttons_[static_cast<size_t>(index)]);
        previous = buttons_[static_cast<size_t>(index)];
    }
    fields_[0]->setFocus();
}

// ---------------------------------------------------------------------------------------
// Accessors

QString frmmain::statusText() const {
    return statusPanel_->text();
}

void frmmain::setStatusText(const QString& text) {
    statusPanel_->setText(text);
}

QAction* frmmain::menuAction(QStringView objectName) const {
    for (const corvilo::frmmainMenus::MenuItem& item : corvilo::frmmainMenus::kMenuItems) {
        if (item.slot && item.name == objectName) return menus_.*item.slot;
    }
    // The top-level menus and the separators, which the window itself never needs.
    const QList<QAction*> actions = menuBar()->findChildren<QAction*>();
    for (QAction* action : actions) {
        if (action->objectName() == objectName) return action;
    }
    return nullptr;
}

DesktopCommands::Window frmmain::desktopView() {
    DesktopCommands::Window view;
    view.hasCurrentRecord = [this] { return !cursor_.bof() && !cursor_.eof(); };
    view.fieldText = [this](int column) { return fieldText(column); };
    view.showMainWindow = [this] {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    };
    view.clientArea = [this] { return clientArea(); };
    view.isOpen = [this] { return isVisible(); };
    return view;
}

void frmmain::ShowRecordPosition() {
    if (const auto text = corvilo::mainModule::positionText(cursor_)) setStatusText(*text);
}

QWidget* frmmain::DG1() const {
    return grid_;
}

QAbstractButton* frmmain::cmdcontrol(int index) const {
    if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

QLabel* frmmain::label(int column) const {
    if (column < 0 || column >= kColumnCount) return nullptr;
    return labels_[static_cast<size_t>(column)];
}

QWidget* frmmain::field(int column) const {
    if (column < 0 || column >= kColumnCount) return nullptr;
    return fields_[static_cast<size_t>(column)];
}

QString frmmain::fieldText(int column) const {
    const QWidget* box = field(column);
    return box ? delegate_->textOf(box) : QString();
}

// ---------------------------------------------------------------------------------------
// Load, unload and the two states

void frmmain::Load() {
    openCursor();
    LockFields();
    SetViewState();
    statusPanel_->setGeometry(0, 0, clientArea_->width(), statusBar_->height());
    statusPanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ShowRecordPosition();
}

void frmmain::openCursor() {
    const Result opened = cursor_.open(corvilo::data::DataFile::nativePath());
    if (opened) return;
    if (cursor_.isOpen()) {
        // The file is in use; only its first contact could not be read.
        expectSuccess(opened, u"讀取第一筆資料");
        return;
    }
    corvilo::platform::MessageBox::show(
        opened.error() + QStringLiteral("\n\n電話簿將以空白的資料繼續執行;這個檔案不會被修改。"),
        corvilo::platform::kStyleCritical, corvilo::mainModule::kProgramTitle.toString());
}

void frmmain::followCursor() {
    // A position counted between events: the status line and SavedBookmark take it then.
    connect(&cursor_, &corvilo::data::RecordCursor::positionCounted, this,
            [this](corvilo::data::RowId rowid, std::int64_t position) {
                corvilo::SavedPosition::counted(state_, rowid, position);
                ShowRecordPosition();
            });
    // Another program changed the file and the cursor followed: the count and the position
    // show at once, except while a record is being added or edited.
    connect(&cursor_, &corvilo::data::RecordCursor::rowsReset, this, [this] {
        if (!editState_) showPositionAfterReload();
    });
    connect(&cursor_, &corvilo::data::RecordCursor::failedBetweenEvents, this,
            [this](const QString& reason) { expectSuccess(Result::failure(reason), u"讀取資料"); });
}

void frmmain::closeEvent(QCloseEvent* event) {
    if (!mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    Unload();
}

bool frmmain::mayClose() {
    // A record being added or edited is never dropped without a question.
    if (!isEditState()) return true;
    const int answer = corvilo::platform::MessageBox::ask(
        QStringLiteral("這筆資料還沒有存檔。\n結束之前要先存檔嗎?"),
        corvilo::platform::kStyleYesNoCancelQuestion,
        {QStringLiteral("存檔"), QStringLiteral("不存檔"), QStringLiteral("取消")},
        corvilo::mainModule::kProgramTitle.toString());
    if (answer == corvilo::platform::kAnswerNo) return true;
    if (answer != corvilo::platform::kAnswerYes) return false;
    // A save the store refused has said so and left the record in the edit state, to be
    // corrected: the window stays.
    SaveRecord();
    return !isEditState();
}

void frmmain::Unload() {
    // The program ends at once: the other windows go with this one. A pending record the
    // user chose not to save is dropped with the cursor.
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != this && window->isVisible()) window->hide();
    }
    // quit() rather than exit(): outside the application's event loop (as in a test) it
    // does nothing, where exit() would make every later event loop return at once.
    QCoreApplication::quit();
}

void frmmain::LockFields() {
    for (QWidget* box : fields_) {
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->setReadOnly(true);
        } else if (auto* remark = qobject_cast<QPlainTextEdit*>(box)) {
            remark->setReadOnly(true);
            // Locked text can still be selected and copied from the keyboard.
            remark->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                            Qt::TextSelectableByKeyboard);
        }
    }
}

void frmmain::UnlockFields() {
    for (QWidget* box : fields_) {
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->setReadOnly(false);
        } else if (auto* remark = qobject_cast<QPlainTextEdit*>(box)) {
            remark->setReadOnly(false);
        }
    }
}

void frmmain::SetViewState() {
    applyState(false);
}

void frmmain::SetEditState() {
    applyState(true);
    typingFailureShown_ = false;
}

void frmmain::applyState(bool editing) {
    for (int index = 0; index <= kLastNavigationAndEditButton; ++index) {
        buttons_[static_cast<size_t>(index)]->setEnabled(!editing);
    }
    buttons_[indexOf(RecordCommand::Save)]->setEnabled(editing);
    buttons_[indexOf(RecordCommand::Cancel)]->setEnabled(editing);
    for (const corvilo::frmmainMenus::Slot item : corvilo::frmmainMenus::kStateItems) {
        (menus_.*item)->setEnabled(!editing);
    }
    editState_ = editing;
    // Another program's changes show while the window is idle; nothing changes under what
    // is being added or edited.
    cursor_.watchChangesElsewhere(!editing);
}

// ---------------------------------------------------------------------------------------
// Binding

void frmmain::bindFields() {
    contact_ = new CurrentContactModel(cursor_, this);
    connect(contact_, &CurrentContactModel::valueRefused, this, &frmmain::reportTypingFailure);
    delegate_ = new ContactFieldDelegate(this);
    mapper_ = new QDataWidgetMapper(this);
    // Typing goes into the pending edit at once, key by key: the mapper writes a box to
    // its column whenever the delegate commits it.
    mapper_->setSubmitPolicy(QDataWidgetMapper::AutoSubmit);
    mapper_->setItemDelegate(delegate_);
    mapper_->setModel(contact_);
    for (int column = 0; column < kColumnCount; ++column) {
        QWidget* box = fields_[static_cast<size_t>(column)];
        mapper_->addMapping(box, column);
        delegate_->commitChangesOf(box);
    }
    mapper_->toFirst();
}

void frmmain::reportTypingFailure(const QString& reason) {
    // Typing fails only where the cursor has no row at all (a data file that could not be
    // opened); say so once per edit, not at every key.
    if (typingFailureShown_) return;
    typingFailureShown_ = true;
    expectSuccess(Result::failure(reason), u"記下輸入的資料");
}

const QAction* frmmain::menuItemWithShortcut(const QKeySequence& keys) const {
    for (const corvilo::frmmainMenus::Slot item : corvilo::frmmainMenus::kShortcutItems) {
        const QAction* action = menus_.*item;
        if (action->shortcut() == keys) return action;
    }
    return nullptr;
}

bool frmmain::eventFilter(QObject* watched, QEvent* event) {
    // A text box may claim a menu's key for itself, as Ctrl+E (end of line) or Ctrl+D
    // (delete) on some desktops. The menu shortcuts come first: an enabled item answers its
    // key from any box, and the key of a disabled item does nothing at all. Cut is the one
    // exception: in a box that can be changed, Ctrl+X cuts rather than ends the program.
    const bool shortcutOverride = event->type() == QEvent::ShortcutOverride;
    if (shortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Cut) &&
            corvilo::platform::WindowKit::textBoxState(watched) ==
                corvilo::platform::WindowKit::TextBoxState::Editable)
            return QMainWindow::eventFilter(watched, event);
        const QKeySequence pressed(key->keyCombination());
        if (const QAction* item = menuItemWithShortcut(pressed)) {
            if (shortcutOverride) event->setAccepted(!item->isEnabled());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace corvilo
