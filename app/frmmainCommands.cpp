// The record commands of the main window: the dispatcher and its ten commands.

#include "BrowseMode.h"
#include "MessageBox.h"
#include "SavedPosition.h"
#include "frmmain.h"
#include "mainModuleConstants.h"

namespace corvilo {

using corvilo::data::RecordCursor;
using corvilo::platform::Result;

namespace {

constexpr std::uint8_t kEditKindNew = 0;
constexpr std::uint8_t kEditKindChange = 1;

}  // namespace

void frmmain::RunRecordCommand(int Index) {
    if (const auto command = recordCommandAt(Index)) RunRecordCommand(*command);
}

void frmmain::RunRecordCommand(RecordCommand command) {
    switch (command) {
        case RecordCommand::First:
            MoveToFirst();
            break;
        case RecordCommand::Previous:
            MoveToPrevious();
            break;
        case RecordCommand::Next:
            MoveToNext();
            break;
        case RecordCommand::Last:
            MoveToLast();
            break;
        case RecordCommand::Browse:
            Browse();
            break;
        case RecordCommand::Add:
            AddRecord();
            break;
        case RecordCommand::Delete:
            DeleteRecord();
            break;
        case RecordCommand::Edit:
            EditRecord();
            break;
        case RecordCommand::Save:
            SaveRecord();
            break;
        case RecordCommand::Cancel:
            CancelRecord();
            break;
    }
}

bool frmmain::hasCurrentRow() const {
    const bool atBof = cursor_.bof();
    const bool atEof = cursor_.eof();
    return !atBof && !atEof;
}

void frmmain::rememberPosition() {
    SavedPosition::remember(state_, cursor_);
}

bool frmmain::expectSuccess(const Result& step, QStringView whatFailed) {
    if (step) return true;
    // A step that should not fail did: say what and why, and leave the window as it is.
    corvilo::platform::MessageBox::show(
        QStringLiteral("無法%1。\n%2").arg(whatFailed.toString(), step.error()),
        corvilo::platform::kStyleCritical, corvilo::mainModule::kProgramTitle.toString());
    return false;
}

void frmmain::MoveToFirst() {
    if (!hasCurrentRow()) return;
    if (!expectSuccess(cursor_.moveFirst(), u"移到第一筆資料")) return;
    rememberPosition();
    ShowRecordPosition();
}

void frmmain::MoveToPrevious() {
    if (!hasCurrentRow()) return;
    // On the first row the cursor stays there rather than going before it.
    // A row whose position is still being counted is neither the first nor the last.
    const Result moved =
        cursor_.knownBookmark() == 1 ? cursor_.moveFirst() : cursor_.movePrevious();
    if (!expectSuccess(moved, u"移到上一筆資料")) return;
    rememberPosition();
    ShowRecordPosition();
}

void frmmain::MoveToNext() {
    if (!hasCurrentRow()) return;
    // On the last row the cursor stays there rather than going past it.
    const Result moved =
        cursor_.knownBookmark() == cursor_.recordCount() ? cursor_.moveLast() : cursor_.moveNext();
    if (!expectSuccess(moved, u"移到下一筆資料")) return;
    rememberPosition();
    ShowRecordPosition();
}

void frmmain::MoveToLast() {
    if (!hasCurrentRow()) return;
    if (!expectSuccess(cursor_.moveLast(), u"移到最後一筆資料")) return;
    rememberPosition();
    ShowRecordPosition();
}

void frmmain::Browse() {
    browse_->Browse();
}

void frmmain::AddRecord() {
    // Every step may fail without stopping the next: on an empty table there is no
    // position to remember and SavedBookmark keeps its value. A cursor that cannot start a
    // row (no usable data file) refuses the first key typed, and the window says why then.
    rememberPosition();
    EditKind = kEditKindNew;
    [[maybe_unused]] const Result started = cursor_.addNew();
    UnlockFields();
    SetEditState();
}

void frmmain::DeleteRecord() {
    const int answer = corvilo::platform::MessageBox::show(
        QStringLiteral("是否刪除這筆資料?"), corvilo::platform::kStyleYesNoDefaultNo,
        corvilo::mainModule::kProgramTitle.toString());
    if (answer != corvilo::platform::kAnswerYes) return;
    if (!hasCurrentRow()) return;
    SavedPosition::settle(state_, cursor_);
    // The target comes from the last remembered position, not from the deleted row; an
    // empty SavedBookmark counts as 0, and a position that does not exist leaves the cursor
    // on the first row.
    const RecordCursor::Reloaded deleted =
        cursor_.deleteThenReload(RecordCursor::Landing::at(state_.SavedBookmark.value_or(0) - 1));
    if (!expectSuccess(deleted.step, u"刪除這筆資料")) return;
    // The row is gone; a failed reload is reported, and the window still shows a position
    // and a status line that match the cursor.
    expectSuccess(deleted.reload, u"重新讀取資料");
    showPositionAfterReload();
}

void frmmain::showPositionAfterReload() {
    // With no contact left to stand on there is no position to show: the status line is
    // empty, as it is over an empty table at start.
    if (cursor_.recordCount() == 0) setStatusText(QString());
    ShowRecordPosition();
}

void frmmain::EditRecord() {
    if (!hasCurrentRow()) return;
    rememberPosition();
    EditKind = kEditKindChange;
    UnlockFields();
    SetEditState();
}

void frmmain::SaveRecord() {
    SavedPosition::settle(state_, cursor_);
    const RecordCursor::Reloaded saved = cursor_.updateThenReload(landingAfterSave());
    if (!saved.step) {
        // Nothing was stored: the pending record and what was typed stay in the edit
        // state, so that the user can correct a field and save again, or cancel.
        corvilo::platform::MessageBox::show(QStringLiteral("發生錯誤!請檢查輸入的數據!"),
                                            corvilo::platform::kStyleCritical,
                                            corvilo::mainModule::kProgramTitle.toString());
        return;
    }
    // The contact is stored from here on; what failed only read the list again.
    if (const Result& placed = !saved.reload ? saved.reload : saved.landing; !placed) {
        corvilo::platform::MessageBox::show(
            QStringLiteral("這筆資料已經存檔,但是無法重新讀取資料清單。\n%1").arg(placed.error()),
            corvilo::platform::kStyleCritical, corvilo::mainModule::kProgramTitle.toString());
    }
    LockFields();
    SetViewState();
    showPositionAfterReload();
}

RecordCursor::Landing frmmain::landingAfterSave() const {
    if (EditKind != kEditKindChange) return RecordCursor::Landing::last();  // a new record
    // The edited record's position; none remembered is a position that does not exist.
    return RecordCursor::Landing::at(state_.SavedBookmark.value_or(0));
}

void frmmain::CancelRecord() {
    // The reload drops the pending row even when it reports a failure, so the window goes
    // back to the view state either way. A remembered position that does not exist leaves
    // the cursor on the first row.
    SavedPosition::settle(state_, cursor_);
    if (expectSuccess(cursor_.cancel(), u"重新讀取資料")) {
        const RecordCursor::Reloaded reloaded =
            cursor_.reload(state_.SavedBookmark ? RecordCursor::Landing::at(*state_.SavedBookmark)
                                                : RecordCursor::Landing::first());
        expectSuccess(reloaded.reload, u"重新讀取資料");
    }
    LockFields();
    SetViewState();
    ShowRecordPosition();
}

}  // namespace corvilo
