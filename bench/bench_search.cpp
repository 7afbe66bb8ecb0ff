// The search dialog and the browse grid at a million contacts, end to end on the main
// window: a search as the user runs it (menu item, typed text, "搜尋", dialog closed), the
// grid opened over the record view, and a jump to the last row inside the grid.
//
// Each case runs once per repetition; read the *_median lines.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include "WindowsPath.h"
#include "frmmain.h"
#include "frmsearch.h"
#include "mainModule.h"

using corvilo::data::RecordCursor;

namespace {

constexpr int kRows = 1'000'000;
// The far match stands 900,000 rows after the first row, where the searches start.
constexpr std::int64_t kFarPosition = 900'001;
constexpr int kRepetitions = 31;

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A data file with the shipped schema and kRows contacts; row i is named "r<i>".
bool makeDataFile(const QString& path) {
    QFile schemaFile(QStringLiteral(CORVILO_SCHEMA_FILE));
    if (!schemaFile.open(QIODevice::ReadOnly)) return false;
    const QByteArray schema = schemaFile.readAll();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
    const QByteArray fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        QByteArray::number(kRows) +
        ") INSERT INTO data SELECT 'r' || i, 'e' || i, 'M', '2000-01-01', '台北市信義路 ' || i || "
        "' 號', "
        "'02-' || i, 'm' || i || '@example.org', 'icq' || i, 'remark' FROM n";
    const bool made = exec(db, schema.constData()) && exec(db, "BEGIN") &&
                      exec(db, fill.constData()) && exec(db, "COMMIT");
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

// The real main window over the million-row file, in a drive of its own.
struct Phonebook {
    QTemporaryDir prefix;
    std::unique_ptr<frmmain> window;
    bool ready = false;

    Phonebook() {
        qputenv("CORVILO_PREFIX", prefix.path().toUtf8());
        const QString path = platform::WindowsPath::toNative(mainModule::kDataFile.toString());
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !makeDataFile(path)) return;
        window = std::make_unique<frmmain>();
        window->show();
        QCoreApplication::processEvents();
        ready = cursor().recordCount() == kRows;
    }

    RecordCursor& cursor() { return window->Adodc1(); }
    DataGrid* grid() { return qobject_cast<DataGrid*>(window->DG1()); }
    void paint() { (void)window->grab(); }

    // The English-name search as the user gives it: the menu item, the typed text, "搜尋",
    // and the closed dialog gone.
    void search(const QString& text) {
        window->menuAction(corvilo::data::kSearchColumns[1].menuItem)->trigger();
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

    void browse() { window->RunRecordCommand(4); }
    void returnToRecordView() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(grid()->view(), &press);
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
        (void)book.cursor().setBookmark(1);
        state.ResumeTiming();
        book.search(QStringLiteral("e%1").arg(kFarPosition));
    }
    if (book.cursor().bookmark() != kFarPosition)
        state.SkipWithError("the far contact was not found");
}

void BM_SearchNoMatch(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    int messages = 0;
    const auto previous =
        platform::MessageBox::setHandler([&messages](const platform::MessageRequest&) {
            ++messages;
            return int{platform::kAnswerOk};
        });
    for (auto _ : state) {
        state.PauseTiming();
        (void)book.cursor().setBookmark(kFarPosition);
        state.ResumeTiming();
        book.search(QStringLiteral("nobody"));
    }
    platform::MessageBox::setHandler(previous);
    if (book.cursor().bookmark() != kFarPosition)
        state.SkipWithError("the position was not restored");
    if (messages != static_cast<int>(state.iterations()))
        state.SkipWithError("no not-found message");
}

// Browse from the record view at a row not read before, up to the painted grid.
void BM_OpenGrid(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    static std::int64_t at = 1;  // a new place in every repetition
    for (auto _ : state) {
        state.PauseTiming();
        book.returnToRecordView();
        at = (at + 104'729) % kRows + 1;
        // Requery empties the grid's row cache: nothing of the new place is read yet.
        (void)book.cursor().requery();
        (void)book.cursor().setBookmark(at);
        book.paint();
        const std::int64_t fetchedBefore = book.grid()->model()->rowsFetched();
        state.ResumeTiming();
        book.browse();
        book.paint();
        state.PauseTiming();
        state.counters["rows_read"] =
            static_cast<double>(book.grid()->model()->rowsFetched() - fetchedBefore);
        state.ResumeTiming();
    }
    if (book.grid()->view()->currentIndex().row() != at - 1)
        state.SkipWithError("the grid is not on the cursor's row");
    book.returnToRecordView();
}

// A grid built afresh over the window's cursor, its model meeting the million rows for the
// first time, as when the main window is made.
void BM_OpenGridFirstTime(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    for (auto _ : state) {
        state.PauseTiming();
        (void)book.cursor().setBookmark(1);
        state.ResumeTiming();
        auto* grid = new DataGrid(book.cursor(), book.window->clientArea());
        grid->setGeometry(10, 14, 42, 25);
        BrowseMode browse(*grid, BrowseMode::EditItems{}, [] {});
        browse.Browse();
        book.paint();
        state.PauseTiming();
        delete grid;
        state.ResumeTiming();
    }
}

// Ctrl+End in the shown grid: the cursor and the grid on the last row, painted.
void BM_JumpToLastRow(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    book.browse();
    for (auto _ : state) {
        state.PauseTiming();
        // On the first row, with an empty row cache.
        (void)book.cursor().requery();
        book.paint();
        const std::int64_t fetchedBefore = book.grid()->model()->rowsFetched();
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(book.grid()->view(), &press);
        book.paint();
        state.PauseTiming();
        state.counters["rows_read"] =
            static_cast<double>(book.grid()->model()->rowsFetched() - fetchedBefore);
        state.ResumeTiming();
    }
    if (book.cursor().bookmark() != kRows) state.SkipWithError("the cursor is not on the last row");
    book.returnToRecordView();
}

// Four hundred jumps across the whole grid: the row cache and the resident size stay put.
void BM_ScrollAcrossTheGrid(benchmark::State& state) {
    if (!prepared(state)) return;
    Phonebook& book = phonebook();
    book.browse();
    QScrollBar* bar = book.grid()->view()->verticalScrollBar();
    const long before = residentKiB();
    for (auto _ : state) {
        for (int step = 0; step <= 400; ++step) {
            bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * step / 400));
            book.paint();
        }
    }
    state.counters["cached_rows"] = book.grid()->model()->cachedRowCount();
    state.counters["rss_growth_KiB"] = static_cast<double>(residentKiB() - before);
    book.returnToRecordView();
}

}  // namespace

BENCHMARK(BM_SearchFarMatch)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SearchNoMatch)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenGrid)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenGridFirstTime)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_JumpToLastRow)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ScrollAcrossTheGrid)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AppSetup::configure(application);
    // Messages are answered at once: the benchmark measures the program, not a person.
    platform::MessageBox::setHandler(
        [](const platform::MessageRequest&) { return int{platform::kAnswerOk}; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
