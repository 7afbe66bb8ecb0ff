// The search dialog and the browse grid end to end on the main window, over a data file of
// BenchDatabase contacts (a million unless `--rows=N`): a search as the user runs it (menu
// item, typed text, "搜尋", dialog closed), the grid opened over the record view, and a
// jump to the last row inside the grid. Each command is timed alone, once per repetition;
// the medians close the output.

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

#include "BenchDatabase.h"
#include "BrowseMode.h"
#include "ContactForm.h"
#include "DataGrid.h"
#include "MessageBoxRecorder.h"
#include "ProgramBenchmark.h"
#include "RecordCursor.h"
#include "RecordTableModel.h"
#include "frmmain.h"
#include "frmsearch.h"

using namespace corvilo;
using namespace corvilo::test;

using corvilo::bench::BenchDatabase;
using corvilo::bench::ProgramBenchmark;
using corvilo::data::RecordCursor;

namespace {

constexpr int kRepetitions = 31;

// The far contact stands nine tenths of the way through: at a million rows 900,000 rows
// after the first, where the searches start.
std::int64_t farPosition() {
    return BenchDatabase::farRowid(ProgramBenchmark::rows());
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// The real main window over the data file.
struct Phonebook {
    frmmain* window = new frmmain;  // lives to the end of the benchmarks

    Phonebook() {
        window->show();
        QCoreApplication::processEvents();
    }

    RecordCursor& cursor() { return window->Adodc1(); }
    DataGrid* grid() { return qobject_cast<DataGrid*>(window->DG1()); }
    void paint() { (void)window->grab(); }

    // The Chinese-name search as the user gives it: the menu item, the typed text, "搜尋",
    // and the closed dialog gone.
    void search(const QString& text) {
        window->menuAction(kSearchFields[0].menuItem)->trigger();
        QCoreApplication::processEvents();
        frmsearch* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<frmsearch*>(top); found && found->isVisible())
                dialog = found;
        }
        if (!dialog) return;
        dialog->Text1()->setText(text);
        dialog->Command1_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void browse() { window->RunRecordCommand(RecordCommand::Browse); }
    void returnToRecordView() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(grid()->view(), &press);
    }
};

Phonebook* sharedBook = nullptr;

Phonebook* phonebook(benchmark::State& state) {
    if (!sharedBook) sharedBook = new Phonebook;
    const bool ready = sharedBook->cursor().recordCount() == ProgramBenchmark::rows();
    return ProgramBenchmark::check(state, ready, "the data file did not open with every row")
               ? sharedBook
               : nullptr;
}

void BM_SearchFarMatch(benchmark::State& state) {
    Phonebook* book = phonebook(state);
    if (!book) return;
    for ([[maybe_unused]] auto _ : state) {
        (void)book->cursor().setBookmark(1);
        ProgramBenchmark::time(state, "Search far match (nine tenths of the rows on)",
                               [&] { book->search(BenchDatabase::farName()); });
    }
    ProgramBenchmark::check(state, book->cursor().bookmark() == farPosition(),
                            "the far contact was not found");
}

void BM_SearchNoMatch(benchmark::State& state) {
    Phonebook* book = phonebook(state);
    if (!book) return;
    const MessageBoxRecorder messages;
    for ([[maybe_unused]] auto _ : state) {
        (void)book->cursor().setBookmark(farPosition());
        ProgramBenchmark::time(state, "Search no match (message answered)",
                               [&] { book->search(BenchDatabase::missingName()); });
    }
    ProgramBenchmark::check(state, book->cursor().bookmark() == farPosition(),
                            "the position was not restored");
    ProgramBenchmark::check(
        state,
        static_cast<benchmark::IterationCount>(messages.requests().size()) == state.iterations(),
        "no not-found message");
}

// Browse from the record view at a row not read before, up to the painted grid.
void BM_OpenGrid(benchmark::State& state) {
    Phonebook* book = phonebook(state);
    if (!book) return;
    static std::int64_t at = 1;  // a new place in every repetition
    for ([[maybe_unused]] auto _ : state) {
        book->returnToRecordView();
        at = (at + 104'729) % ProgramBenchmark::rows() + 1;
        // Requery empties the grid's row cache: nothing of the new place is read yet.
        (void)book->cursor().reload();
        (void)book->cursor().setBookmark(at);
        book->paint();
        const std::int64_t fetchedBefore = book->grid()->model()->rowsFetched();
        ProgramBenchmark::time(state, "Open grid at a row not read before", [&] {
            book->browse();
            book->paint();
        });
        state.counters["rows_read"] =
            static_cast<double>(book->grid()->model()->rowsFetched() - fetchedBefore);
    }
    ProgramBenchmark::check(state, book->grid()->view()->currentIndex().row() == at - 1,
                            "the grid is not on the cursor's row");
    book->returnToRecordView();
}

// A grid built afresh over the window's cursor, its model meeting all the rows for the
// first time, as when the main window is made.
void BM_OpenGridFirstTime(benchmark::State& state) {
    Phonebook* book = phonebook(state);
    if (!book) return;
    for ([[maybe_unused]] auto _ : state) {
        (void)book->cursor().setBookmark(1);
        DataGrid* grid = nullptr;
        ProgramBenchmark::time(state, "Open a new grid (first time)", [&] {
            grid = new DataGrid(book->cursor(), book->window->clientArea());
            grid->setGeometry(10, 14, 42, 25);
            BrowseMode browse(*grid, BrowseMode::EditItems{}, [] {});
            browse.Browse();
            book->paint();
        });
        ProgramBenchmark::check(state, grid->view()->currentIndex().row() == 0,
                                "the new grid is not on the first row");
        delete grid;
    }
}

// Ctrl+End in the shown grid: the cursor and the grid on the last row, painted.
void BM_JumpToLastRow(benchmark::State& state) {
    Phonebook* book = phonebook(state);
    if (!book) return;
    book->browse();
    for ([[maybe_unused]] auto _ : state) {
        // On the first row, with an empty row cache.
        (void)book->cursor().reload();
        book->paint();
        const std::int64_t fetchedBefore = book->grid()->model()->rowsFetched();
        ProgramBenchmark::time(state, "Jump to last row (Ctrl+End in the grid)", [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(book->grid()->view(), &press);
            book->paint();
        });
        state.counters["rows_read"] =
            static_cast<double>(book->grid()->model()->rowsFetched() - fetchedBefore);
    }
    ProgramBenchmark::check(state, book->cursor().bookmark() == ProgramBenchmark::rows(),
                            "the cursor is not on the last row");
    book->returnToRecordView();
}

// Four hundred jumps across the whole grid: the row cache and the resident size stay put.
void BM_ScrollAcrossTheGrid(benchmark::State& state) {
    Phonebook* book = phonebook(state);
    if (!book) return;
    book->browse();
    QScrollBar* bar = book->grid()->view()->verticalScrollBar();
    const long before = residentKiB();
    for ([[maybe_unused]] auto _ : state) {
        ProgramBenchmark::time(state, "Scroll: 400 jumps across the grid, painted", [&] {
            for (int step = 0; step <= 400; ++step) {
                bar->setValue(
                    static_cast<int>(static_cast<long long>(bar->maximum()) * step / 400));
                book->paint();
            }
        });
    }
    state.counters["cached_rows"] = book->grid()->model()->cachedRowCount();
    state.counters["rss_growth_KiB"] = static_cast<double>(residentKiB() - before);
    book->returnToRecordView();
}

void registerAll() {
    ProgramBenchmark::add("SearchFarMatch", BM_SearchFarMatch, kRepetitions, 1);
    ProgramBenchmark::add("SearchNoMatch", BM_SearchNoMatch, kRepetitions, 1);
    ProgramBenchmark::add("OpenGrid", BM_OpenGrid, kRepetitions, 1);
    ProgramBenchmark::add("OpenGridFirstTime", BM_OpenGridFirstTime, kRepetitions, 1);
    ProgramBenchmark::add("JumpToLastRow", BM_JumpToLastRow, kRepetitions, 1);
    ProgramBenchmark::add("ScrollAcrossTheGrid", BM_ScrollAcrossTheGrid, 3, 1);
}

}  // namespace

int main(int argc, char** argv) {
    return ProgramBenchmark::main(argc, argv, {"Search dialog and browse grid", registerAll, [] {
                                                   if (sharedBook) delete sharedBook->window;
                                                   delete sharedBook;
                                                   sharedBook = nullptr;
                                               }});
}
