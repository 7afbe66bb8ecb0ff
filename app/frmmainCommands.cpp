// The record commands of the main window: the dispatcher and its ten commands.

#include "BrowseMode.h"
#include "MessageBox.h"
#include "SavedPosition.h"
#include "frmmain.h"
#include "mainModuleConstants.h"

namespace corvilo {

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
    // position to remember and SavedBookmark keeps its value.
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
    if (!expectSuccess(cursor_.deleteCurrent(), u"刪除這筆資料")) return;
    // The row is gone; a failed reload is reported, and the window still settles on a
    // position and a status line that match the cursor.
    if (expectSuccess(cursor_.requery(), u"重新讀取資料"))
        expectSuccess(cursor_.refresh(), u"重新讀取資料");
    // The target comes from the last remembered position, not from the deleted row;
    // an empty SavedBookmark counts as 0, and a position that does not exist is ignored.
    [[maybe_unused]] const Result placed =
        cursor_.setBookmark(state_.SavedBookmark.value_or(0) - 1);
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
    // Without an open data file nothing typed reached the cursor, so nothing can be stored.
    const Result stored =
        cursor_.isOpen() ? cursor_.update() : Result::failure(QStringLiteral("資料檔沒有開啟。"));
    if (!stored) {
        // Nothing was stored: the pending record and what was typed stay in the edit
        // state, so that the user can correct a field and save again, or cancel.
        corvilo::platform::MessageBox::show(QStringLiteral("發生錯誤!請檢查輸入的數據!"),
                                            corvilo::platform::kStyleCritical,
                                            corvilo::mainModule::kProgramTitle.toString());
        return;
    }
    // The contact is stored from here on; what follows only reads the list again.
    const std::optional<std::int64_t> storedAt = cursor_.knownBookmark();
    SavedPosition::settle(state_, cursor_);
    if (const Result placed = placeAfterSave(); !placed) {
        // Stand on the stored row where the cursor can still show it.
        if (storedAt) {
            [[maybe_unused]] const Result onIt = cursor_.setBookmark(*storedAt);
        }
        corvilo::platform::MessageBox::show(
            QStringLiteral("這筆資料已經存檔,但是無法重新讀取資料清單。\n%1").arg(placed.error()),
            corvilo::platform::kStyleCritical, corvilo::mainModule::kProgramTitle.toString());
    }
    LockFields();
    SetViewState();
    showPositionAfterReload();
}

Result frmmain::placeAfterSave() {
    Result step = cursor_.requery();
    if (step) step = cursor_.refresh();
    if (!step) return step;
    if (EditKind != kEditKindChange) return cursor_.moveLast();  // a new record comes last
    return state_.SavedBookmark ? cursor_.setBookmark(*state_.SavedBookmark)
                                : Result::failure(QStringLiteral("沒有記下的位置。"));
}

void frmmain::CancelRecord() {
    // The reload drops the pending row even when it reports a failure, so the window goes
    // back to the view state either way.
    SavedPosition::settle(state_, cursor_);
    Result reloaded = cursor_.cancel();
    if (reloaded) reloaded = cursor_.refresh();
    expectSuccess(reloaded, u"重新讀取資料");
    if (state_.SavedBookmark) {
        [[maybe_unused]] const Result placed = cursor_.setBookmark(*state_.SavedBookmark);
    }
    LockFields();
    SetViewState();
    ShowRecordPosition();
}

}  // namespace corvilo
