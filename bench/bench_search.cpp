// The search dialog and the browse grid at a million contacts, end to end: a search as the
// user runs it (menu item, typed text, "搜尋", dialog closed), the grid opened over the
// record view, and a jump to the last row inside the grid.
//
// Each case runs once per repetition; read the *_median lines.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "AppSetup.h"
#include "BrowseMode.h"
#include "ContactColumns.h"
#include "DataGrid.h"
#include "MessageBox.h"
#include "RecordCursor.h"
#include "RecordTableModel.h"
#include "SearchMenu.h"
#include "frmsearch.h"

using corvilo::data::RecordCursor;

namespace {

constexpr int kRows = 1'000'000;
// The far match stands 900,000 rows after the first row, where the searches start.
constexpr std::int64_t kFarPosition = 900'001;
constexpr int kRepetitions = 31;

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A data file with the shipped schema and kRows contacts; row i is named "r<i>".
bool makeDataFile(const QString& path) {
    QFile schemaFile(QStringLiteral(CORVILO_SCHEMA_FILE));
    if (!schemaFile.open(QIODevice::ReadOnly)) return false;
    const QByteArray schema = schemaFile.readAll();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
    const QByteArray fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(kRows) +
        ") INSERT INTO data SELECT 'r' || i, 'e' || i, 'M', '2000-01-01', '台北市信義路 ' || i || ' 號', "
        "'02-' || i, 'm' || i || '@example.org', 'icq' || i, 'remark' FROM n";
    const bool made = exec(db, schema.constData()) && exec(db, "BEGIN") && exec(db, fill.constData()) &&
                      exec(db, "COMMIT");
    sqlite3_close(db);
    return made;
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// The record view with its grid, as the main window holds them, and the search menu.
struct Phonebook {
    QTemporaryDir dir;
    RecordCursor cursor;
    ProgramState state;
    QString status;
    std::unique_ptr<QWidget> window;
    DataGrid* grid = nullptr;
    std::unique_ptr<BrowseMode> browse;
    std::unique_ptr<SearchMenu> menu;
    bool ready = false;

    Phonebook() {
        const QString path = dir.filePath(QStringLiteral("data.mdb"));
        if (!makeDataFile(path) || !cursor.open(path)) return;
        window = std::make_unique<QWidget>();
        window->resize(363, 500);
        grid = new DataGrid(cursor, window.get());
        grid->setGeometry(10, 14, 42, 25);
        grid->hide();
        const auto showRecordPosition = [this] {
            if (const auto position = cursor.bookmark()) {
                status = QStringLiteral("資料: %1 of %2").arg(*position).arg(cursor.recordCount());
            }
        };
        browse = std::make_unique<BrowseMode>(*grid, BrowseMode::EditItems{}, showRecordPosition);
        menu = std::make_unique<SearchMenu>(SearchContext{cursor, state, showRecordPosition, [] { return false; }});
        window->show();
        QCoreApplication::processEvents();
        ready = cursor.recordCount() == kRows;
    }

    void paint() { (void)window->grab(); }

    // The English-name search: menu item, typed text, "搜尋", and the closed dialog gone.
    void search(const QString& text) {
        menu->open(corvilo::data::kSearchColumns[1].prompt);
        QCoreApplication::processEvents();
        frmsearch* dialog = menu->dialog();
        dialog->Text1()->setText(text);
        dialog->Command1_Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

Phonebook& phonebook() {
    static Phonebook* book = new Phonebook;  // lives to the end of the process
    return *book;
}

bool prepared(benchmark::State& state) {
    if (phonebook().ready) return true;
    state.SkipWithError("the million-row data file could not be made or opened");
    return false;
}

void BM_SearchFarMatch(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    for (auto _ : state) {
        state.PauseTiming();
        (void)book.cursor.setBookmark(1);
        state.ResumeTiming();
        book.search(QStringLiteral("e%1").arg(kFarPosition));
    }
    if (book.cursor.bookmark() != kFarPosition) state.SkipWithError("the far contact was not found");
}

void BM_SearchNoMatch(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    int messages = 0;
    const auto previous = platform::MessageBox::setHandler([&messages](const platform::MessageRequest&) {
        ++messages;
        return int{platform::kAnswerOk};
    });
    for (auto _ : state) {
        state.PauseTiming();
        (void)book.cursor.setBookmark(kFarPosition);
        state.ResumeTiming();
        book.search(QStringLiteral("nobody"));
    }
    platform::MessageBox::setHandler(previous);
    if (book.cursor.bookmark() != kFarPosition) state.SkipWithError("the position was not restored");
    if (messages != static_cast<int>(state.iterations())) state.SkipWithError("no not-found message");
}

// Browse from the record view at a row not read before, up to the painted grid.
void BM_OpenGrid(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    static std::int64_t at = 1;  // a new place in every repetition
    for (auto _ : state) {
        state.PauseTiming();
        book.browse->DG1_Return();
        at = (at + 104'729) % kRows + 1;
        // Requery empties the grid's row cache: nothing of the new place is read yet.
        (void)book.cursor.requery();
        (void)book.cursor.setBookmark(at);
        book.paint();
        const std::int64_t fetchedBefore = book.grid->model()->rowsFetched();
        state.ResumeTiming();
        book.browse->Browse();
        book.paint();
        state.PauseTiming();
        state.counters["rows_read"] = static_cast<double>(book.grid->model()->rowsFetched() - fetchedBefore);
        state.ResumeTiming();
    }
    if (book.grid->view()->currentIndex().row() != at - 1) state.SkipWithError("the grid is not on the cursor's row");
    book.browse->DG1_Return();
}

// The same from a grid built afresh, its model meeting the million rows for the first time.
void BM_OpenGridFirstTime(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    for (auto _ : state) {
        state.PauseTiming();
        (void)book.cursor.setBookmark(1);
        state.ResumeTiming();
        auto* grid = new DataGrid(book.cursor, book.window.get());
        grid->setGeometry(10, 14, 42, 25);
        BrowseMode browse(*grid, BrowseMode::EditItems{}, [] {});
        browse.Browse();
        book.paint();
        state.PauseTiming();
        delete grid;
        state.ResumeTiming();
    }
}

// What the hidden grid adds to every change of the set of rows (a save, a delete, a
// requery): the model reset and the grid's new layout of a million rows.
void BM_RowsResetUnderTheGrid(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    for (auto _ : state) (void)book.cursor.requery();
}

void BM_RowsResetWithoutGrid(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    const QSignalBlocker quiet(book.cursor);
    for (auto _ : state) (void)book.cursor.requery();
}

// Ctrl+End in the shown grid: the cursor and the grid on the last row, painted.
void BM_JumpToLastRow(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    book.browse->Browse();
    for (auto _ : state) {
        state.PauseTiming();
        // On the first row, with an empty row cache.
        (void)book.cursor.requery();
        book.paint();
        const std::int64_t fetchedBefore = book.grid->model()->rowsFetched();
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(book.grid->view(), &press);
        book.paint();
        state.PauseTiming();
        state.counters["rows_read"] = static_cast<double>(book.grid->model()->rowsFetched() - fetchedBefore);
        state.ResumeTiming();
    }
    if (book.cursor.bookmark() != kRows) state.SkipWithError("the cursor is not on the last row");
    book.browse->DG1_Return();
}

// Four hundred jumps across the whole grid: the row cache and the resident size stay put.
void BM_ScrollAcrossTheGrid(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    book.browse->Browse();
    QScrollBar* bar = book.grid->view()->verticalScrollBar();
    const long before = residentKiB();
    for (auto _ : state) {
        for (int step = 0; step <= 400; ++step) {
            bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * step / 400));
            book.paint();
        }
    }
    state.counters["cached_rows"] = book.grid->model()->cachedRowCount();
    state.counters["rss_growth_KiB"] = static_cast<double>(residentKiB() - before);
    book.browse->DG1_Return();
}

}  // namespace

BENCHMARK(BM_SearchFarMatch)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchNoMatch)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGrid)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGridFirstTime)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowsResetUnderTheGrid)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowsResetWithoutGrid)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JumpToLastRow)->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrollAcrossTheGrid)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AppSetup::configure(application);
    // Messages are answered at once: the benchmark measures the program, not a person.
    platform::MessageBox::setHandler([](const platform::MessageRequest&) { return int{platform::kAnswerOk}; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
