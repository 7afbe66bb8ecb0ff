// The main window over a data file of BenchDatabase contacts (a million unless `--rows=N`):
// start-up to the first record shown, and the record commands as the user gives them
// (buttons clicked, text typed, the delete question answered Yes), on the offscreen
// platform; start-up, save and delete again over a file with every 10th row deleted and one
// with a random 30 % deleted. Each command is timed alone; the medians close the output.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <memory>

#include "PositionText.h"
#include "ProgramBenchmark.h"
#include "frmmain.h"

using namespace corvilo;

namespace {

using corvilo::bench::ProgramBenchmark;
using DataFile = ProgramBenchmark::DataFile;

frmmain* sharedWindow = nullptr;

long long rowsNow() {
    return sharedWindow ? sharedWindow->Adodc1().recordCount() : ProgramBenchmark::rowsInUse();
}

DataFile fileInUse = DataFile::GapFree;

// A case over another file than the one before: the window over that one goes.
bool useFile(benchmark::State& state, DataFile file) {
    if (file == fileInUse) return true;
    delete sharedWindow;
    sharedWindow = nullptr;
    fileInUse = file;
    return ProgramBenchmark::use(file) ||
           ProgramBenchmark::fail(state, QStringLiteral("the data file could not be swapped"));
}

// The name of a case over a file with deletes.
std::string over(const char* command, DataFile file) {
    switch (file) {
        case DataFile::GapFree:
            return command;
        case DataFile::EveryTenthDeleted:
            return std::string(command) + ", every 10th row deleted";
        case DataFile::RandomThirdDeleted:
            return std::string(command) + ", a random 30% deleted";
    }
    return command;
}

frmmain& window() {
    if (!sharedWindow) {
        sharedWindow = new frmmain;
        sharedWindow->show();
        // The commands are timed as a user meets them once the window has numbered the
        // rows (start-up is timed on a window of its own).
        (void)sharedWindow->Adodc1().completePositions();
    }
    return *sharedWindow;
}

void click(RecordCommand command) {
    QTest::mouseClick(window().cmdcontrol(indexOf(command)), Qt::LeftButton);
}

bool statusIs(benchmark::State& state, long long position, long long count) {
    const auto& cursor = window().Adodc1();
    const QString shown = window().statusText();
    const bool there = cursor.bookmark() == position && cursor.recordCount() == count;
    return (there && shown == corvilo::mainModule::positionText(cursor)) ||
           ProgramBenchmark::fail(state, QStringLiteral("status line reads %1").arg(shown));
}

// Start-up over the file as it stands: first with rowids without gaps, and again after the
// deletes, when the cursor has to read every rowid to number the rows.
void startUpToFirstRecord(benchmark::State& state, const std::string& name) {
    const long long count = rowsNow();
    for ([[maybe_unused]] auto _ : state) {
        std::unique_ptr<frmmain> started;
        ProgramBenchmark::time(state, name, [&] {
            started = std::make_unique<frmmain>();
            started->show();
        });
        const auto& cursor = started->Adodc1();
        const bool first = cursor.bookmark() == 1 && cursor.recordCount() == count &&
                           started->statusText() == corvilo::mainModule::positionText(cursor);
        if (!ProgramBenchmark::check(state, first, "the first record was not shown")) {
            break;
        }
    }
}

template <DataFile file>
void BM_StartUpToFirstRecord(benchmark::State& state) {
    if (useFile(state, file))
        startUpToFirstRecord(state, over("Start-up to first record shown", file));
}

void BM_StartUpAfterDeletes(benchmark::State& state) {
    startUpToFirstRecord(state, "Start-up after the deletes (rowid gaps)");
}

void BM_Next(benchmark::State& state) {
    click(RecordCommand::First);
    long long position = 1;
    const long long count = rowsNow();
    for ([[maybe_unused]] auto _ : state) {
        if (position == count) {  // past the end the button has nowhere to go
            click(RecordCommand::First);
            position = 1;
        }
        ProgramBenchmark::time(state, "Next", [] { click(RecordCommand::Next); });
        ++position;
    }
    statusIs(state, position, count);
}

void BM_Last(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        click(RecordCommand::First);
        ProgramBenchmark::time(state, "Last", [] { click(RecordCommand::Last); });
    }
    const long long count = rowsNow();
    statusIs(state, count, count);
}

template <DataFile file>
void BM_SaveNewRecord(benchmark::State& state) {
    if (!useFile(state, file)) return;
    QWidget* name = window().field(0);
    QWidget* phone = window().field(5);
    for ([[maybe_unused]] auto _ : state) {
        ProgramBenchmark::time(state,
                               over("Save new record (add, type name and phone, save)", file), [&] {
                                   click(RecordCommand::Add);
                                   QTest::keyClicks(name, QStringLiteral("Bench Person"));
                                   QTest::keyClicks(phone, QStringLiteral("2345 6789"));
                                   click(RecordCommand::Save);
                               });
    }
    const long long count = rowsNow();
    if (statusIs(state, count, count)) {
        ProgramBenchmark::check(state, window().fieldText(0) == QStringLiteral("Bench Person"),
                                "the new record is not shown");
    }
}

// Each delete stands on the record in the middle, as reached by the next button; the
// rowids it leaves out are the gaps the second start-up meets.
template <DataFile file>
void BM_DeleteRecord(benchmark::State& state) {
    if (!useFile(state, file)) return;
    const long long before = rowsNow();
    long long deleted = 0;
    long long middle = 1;
    for ([[maybe_unused]] auto _ : state) {
        middle = std::max(2LL, rowsNow() / 2);
        (void)window().Adodc1().setBookmark(middle);
        window().state().SavedBookmark = middle;
        ProgramBenchmark::time(state, over("Delete (answered Yes)", file),
                               [] { click(RecordCommand::Delete); });
        ++deleted;
    }
    if (ProgramBenchmark::check(state, rowsNow() == before - deleted,
                                "not every delete removed a row"))
        statusIs(state, middle - 1, before - deleted);
}

// Start-up, save and delete over a file with deletes.
template <DataFile file>
void addCasesOver(const std::string& kind) {
    ProgramBenchmark::add("StartUpToFirstRecord/" + kind, BM_StartUpToFirstRecord<file>, 5);
    ProgramBenchmark::add("SaveNewRecord/" + kind, BM_SaveNewRecord<file>, 5);
    ProgramBenchmark::add("DeleteRecord/" + kind, BM_DeleteRecord<file>, 5);
}

// A key typed at the end of a megabyte of remarks, pasted in the edit state: each key goes
// into the pending row at once, so its cost grows with the text the box holds.
void keyInMegabyteOfRemarks(benchmark::State& state, const QString& text, const std::string& name) {
    click(RecordCommand::Edit);
    auto* remark = qobject_cast<QPlainTextEdit*>(window().field(corvilo::data::kRemark));
    remark->setFocus();
    remark->selectAll();
    QApplication::clipboard()->setText(text);
    remark->paste();
    QApplication::clipboard()->clear();
    qsizetype typed = 0;
    for ([[maybe_unused]] auto _ : state) {
        ProgramBenchmark::time(state, name, [remark] { QTest::keyClick(remark, Qt::Key_A); });
        ++typed;
    }
    const bool taken =
        window().Adodc1().value(corvilo::data::kRemark).size() == text.size() + typed;
    click(RecordCommand::Cancel);
    ProgramBenchmark::check(state, taken, "the pending row does not hold what was typed");
}

void BM_KeyInOneLongLine(benchmark::State& state) {
    keyInMegabyteOfRemarks(state, QString(1'000'000, u'x'),
                           "Key in a megabyte of remarks (one line)");
}

void BM_KeyInManyShortLines(benchmark::State& state) {
    keyInMegabyteOfRemarks(state, QStringLiteral("0912 345 678\n").repeated(80'000),
                           "Key in a megabyte of remarks (80,000 lines)");
}

void registerAll() {
    ProgramBenchmark::add("StartUpToFirstRecord", BM_StartUpToFirstRecord<DataFile::GapFree>, 5);
    ProgramBenchmark::add("Next", BM_Next, 5);
    ProgramBenchmark::add("Last", BM_Last, 5);
    ProgramBenchmark::add("SaveNewRecord", BM_SaveNewRecord<DataFile::GapFree>, 5);
    ProgramBenchmark::add("DeleteRecord", BM_DeleteRecord<DataFile::GapFree>, 5);
    ProgramBenchmark::add("KeyInOneLongLine", BM_KeyInOneLongLine, 3, 5);
    ProgramBenchmark::add("KeyInManyShortLines", BM_KeyInManyShortLines, 3, 5);
    ProgramBenchmark::add("StartUpAfterDeletes", BM_StartUpAfterDeletes, 5);
    addCasesOver<DataFile::EveryTenthDeleted>("every10th");
    addCasesOver<DataFile::RandomThirdDeleted>("random30");
}

}  // namespace

int main(int argc, char** argv) {
    return ProgramBenchmark::main(argc, argv,
                                  {"Main window", registerAll,
                                   [] {
                                       delete sharedWindow;
                                       sharedWindow = nullptr;
                                   },
                                   true});
}
