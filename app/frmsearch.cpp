#include "frmsearch.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "AccessibleLabels.h"
#include "AccessibleRoles.h"
#include "ContactColumns.h"
#include "EnterPressesButton.h"
#include "Fonts.h"
#include "MessageBox.h"
#include "SavedPosition.h"
#include "WindowKit.h"
#include "mainModuleConstants.h"

namespace corvilo {

using corvilo::data::RecordCursor;
using corvilo::platform::MessageBox;
using corvilo::platform::Result;

namespace {

using corvilo::platform::TwipsRect;

// The dialog's layout, in twips.
constexpr QSize kClientSize = corvilo::platform::clientSize(3165, 1770);
constexpr TwipsRect kLabel1{360, 195, 2325, 240};
constexpr TwipsRect kText1{210, 645, 2745, 315};
constexpr TwipsRect kCommand1{225, 1185, 855, 390};
constexpr TwipsRect kCommand2{2100, 1200, 855, 390};

}  // namespace

frmsearch::frmsearch(SearchContext context)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      context_(std::move(context)) {
    // A dialog to a screen reader, not an unnamed client area.
    corvilo::platform::AccessibleRoles::assign(staticMetaObject.className(), QAccessible::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("搜尋資料"));
    setFixedSize(kClientSize);
    // A fixed face and size: the layout is drawn for one font, not the desktop's.
    setFont(corvilo::platform::Fonts::windowFont());
    buildControls();
    corvilo::platform::WindowKit::centreWhenFirstShown(*this);
    Load();
}

frmsearch::~frmsearch() = default;

void frmsearch::buildControls() {
    label1_ = corvilo::platform::WindowKit::makeLabel(this, QStringLiteral("Label1"),
                                                      QStringLiteral("Label1"), kLabel1);
    label1_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label1_->setAutoFillBackground(false);

    text1_ = corvilo::platform::WindowKit::makeTextBox(this, QStringLiteral("Text1"), kText1);
    text1_->installEventFilter(this);

    // Neither button answers Enter or Escape on the dialog's behalf; Enter presses the one
    // that has the focus.
    command1_ = corvilo::platform::WindowKit::makeButton(this, QStringLiteral("Command1"),
                                                         QStringLiteral("搜尋"), kCommand1);
    command2_ = corvilo::platform::WindowKit::makeButton(this, QStringLiteral("Command2"),
                                                         QStringLiteral("取消"), kCommand2);
    EnterPressesButton::install(command1_);
    EnterPressesButton::install(command2_);
    connect(command1_, &QPushButton::clicked, this, &frmsearch::Command1_Click);
    connect(command2_, &QPushButton::clicked, this, &frmsearch::Command2_Click);

    setTabOrder(text1_, command1_);
    setTabOrder(command1_, command2_);
    text1_->setFocus();
}

void frmsearch::Load() {
    SavedPosition::remember(context_.state, context_.cursor, SavedPosition::WithoutRow::Clear);
    refreshPrompt();
}

void frmsearch::refreshPrompt() {
    label1_->setText(context_.state.SearchPrompt);
    corvilo::platform::AccessibleLabels::tie(*label1_, *text1_);
}

bool frmsearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text1_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Command1_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmsearch::Command1_Click() {
    if (unloaded_) return;
    // A record being added or edited must be saved or cancelled first; the dialog waits.
    if (context_.isEditState && context_.isEditState()) return;
    const QString text = text1_->text();
    if (text.isEmpty()) {
        MessageBox::show(QStringLiteral("請輸入搜尋數據"), corvilo::platform::kStyleInformation,
                         corvilo::mainModule::kProgramTitle.toString());
        return;
    }

    RecordCursor& cursor = context_.cursor;
    if (cursor.bof() || cursor.eof()) {
        // Nothing to start from: the table was emptied, or the cursor left its rows, while
        // the dialog was open.
        restoreSavedPosition();
        reportNotFound();
        unload();
        return;
    }
    const auto* search = searchedColumn();
    if (!search) {
        reportFailure(
            QStringLiteral("無法判斷要搜尋的欄位(%1)。").arg(context_.state.SearchPrompt));
        unload();
        return;
    }
    const bool passesRan = runPasses(search->column, text);
    if (passesRan && cursor.bof()) {
        restoreSavedPosition();
        reportNotFound();
    }
    unload();
}

const SearchField* frmsearch::searchedColumn() const {
    for (const auto& search : kSearchFields) {
        if (context_.state.SearchPrompt == search.prompt) return &search;
    }
    return nullptr;
}

// The nearest match at or after the current row, else the nearest before it. False when
// the cursor could not search; the position is then made valid again and the user told.
bool frmsearch::runPasses(int column, const QString& value) {
    RecordCursor& cursor = context_.cursor;
    Result searched = cursor.find(column, value, RecordCursor::Direction::Forward);
    if (searched && cursor.eof())
        searched = cursor.find(column, value, RecordCursor::Direction::Backward);
    context_.showRecordPosition();
    if (searched) return true;
    if (cursor.bof() || cursor.eof()) restoreSavedPosition();
    reportFailure(searched.error());
    return false;
}

// Back to the position remembered when the dialog opened. Rows may have been deleted
// meanwhile: a position past the end stands for the last row, so the cursor always ends
// on a row while there is one. The status line is rewritten because the main window may
// have moved the cursor since the dialog opened.
void frmsearch::restoreSavedPosition() {
    RecordCursor& cursor = context_.cursor;
    const std::int64_t count = cursor.recordCount();
    if (count == 0) return;
    SavedPosition::settle(context_.state, cursor);
    const std::int64_t position =
        std::clamp<std::int64_t>(context_.state.SavedBookmark.value_or(1), 1, count);
    if (const Result restored = cursor.setBookmark(position); !restored) {
        reportFailure(restored.error());
        return;
    }
    context_.showRecordPosition();
}

void frmsearch::reportNotFound() {
    MessageBox::show(QStringLiteral("找不到相關資料!"), corvilo::platform::kStyleInformation,
                     corvilo::mainModule::kProgramTitle.toString());
}

void frmsearch::reportFailure(const QString& what) {
    MessageBox::show(QStringLiteral("搜尋時發生錯誤:\n%1").arg(what),
                     corvilo::platform::kStyleCritical,
                     corvilo::mainModule::kProgramTitle.toString());
}

void frmsearch::Command2_Click() {
    unload();
}

void frmsearch::unload() {
    close();
}

void frmsearch::closeEvent(QCloseEvent* event) {
    if (!unloaded_) {
        unloaded_ = true;
        Q_EMIT unloaded();
    }
    event->accept();
}

}  // namespace corvilo
