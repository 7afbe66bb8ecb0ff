#include "ProgramBenchmark.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <memory>
#include <thread>

#include "AppSetup.h"
#include "BenchDatabase.h"
#include "ContactStore.h"
#include "DataFile.h"
#include "MessageBoxRecorder.h"
#include "RowsOption.h"
#include "mainModule.h"

using namespace corvilo::test;

namespace corvilo::bench {

namespace {

int sizeMade = 0;
int failures = 0;
ProgramBenchmark::DataFile fileInUse = ProgramBenchmark::DataFile::GapFree;

// A question is answered Yes, as a user who means the command; any other box is closed.
// A critical message is a failure of the program, whatever case was running.
void countFailures(MessageBoxRecorder& answers) {
    answers.onRequest([](const platform::MessageRequest& request) {
        if (request.style != platform::kStyleCritical) return;
        ++failures;
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(request.text));
    });
}

// CORVILO_PREFIX as the environment gives it (ctest names one under the build folder), else
// a temporary folder that goes at exit: never the user's own phone book.
std::unique_ptr<QTemporaryDir> usePrefix() {
    if (!qEnvironmentVariableIsEmpty("CORVILO_PREFIX")) return nullptr;
    auto folder = std::make_unique<QTemporaryDir>();
    qputenv("CORVILO_PREFIX", folder->path().toUtf8());
    return folder;
}

QString dataFilePath() {
    return data::DataFile::nativePath();
}

// Where a file not in use waits, beside the data file.
QString waitingPath(ProgramBenchmark::DataFile file) {
    static constexpr std::array<const char*, 3> names{"gap-free", "every-tenth", "random-third"};
    return QFileInfo(dataFilePath())
        .dir()
        .filePath(QStringLiteral("bench-%1.mdb")
                      .arg(QLatin1StringView(names.at(static_cast<size_t>(file)))));
}

// The gap-free file where the program looks, and the others beside it, made side by side:
// each takes most of a core for seconds at a million rows.
bool makeDataFiles(int rows, bool withDeletes) {
    QElapsedTimer made;
    made.start();
    using Deletes = BenchDatabase::Deletes;
    bool tenth = true;
    bool random = true;
    std::thread tenthMaker;
    std::thread randomMaker;
    if (withDeletes) {
        tenthMaker = std::thread([&] {
            tenth =
                BenchDatabase::makeAt(waitingPath(ProgramBenchmark::DataFile::EveryTenthDeleted),
                                      rows, Deletes::EveryTenth);
        });
        randomMaker = std::thread([&] {
            random =
                BenchDatabase::makeAt(waitingPath(ProgramBenchmark::DataFile::RandomThirdDeleted),
                                      rows, Deletes::RandomThird);
        });
    }
    const bool gapFree = BenchDatabase::makeAt(dataFilePath(), rows);
    if (tenthMaker.joinable()) tenthMaker.join();
    if (randomMaker.joinable()) randomMaker.join();
    if (!gapFree || !tenth || !random) {
        std::fprintf(stderr, "could not make the data files at %s\n", qPrintable(dataFilePath()));
        return false;
    }
    std::printf("made %d contacts%s in %.2f s\n", rows, withDeletes ? " (three files)" : "",
                static_cast<double>(made.elapsed()) / 1000.0);
    return true;
}

// `--reuse-files` taken out of the arguments: the data files an earlier run left at the
// CORVILO_PREFIX of the environment serve again, when made for the same size. Making them
// takes minutes at ten million rows, too long to alternate sizes run by run otherwise.
bool takeReuseOption(int& argc, char** argv) {
    bool reuse = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--reuse-files") {
            reuse = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return reuse;
}

// The note beside the files of the size they were made for, written once all are made.
QString madeNotePath() {
    return QFileInfo(dataFilePath()).dir().filePath(QStringLiteral("bench-made.txt"));
}

bool madeBefore(int rows, bool withDeletes) {
    QFile note(madeNotePath());
    const QByteArray expected = QByteArray::number(rows) + (withDeletes ? " three" : " one");
    return note.open(QIODevice::ReadOnly) && note.readAll() == expected &&
           QFile::exists(dataFilePath());
}

void noteMade(int rows, bool withDeletes) {
    QFile note(madeNotePath());
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        note.write(QByteArray::number(rows) + (withDeletes ? " three" : " one"));
}

}  // namespace

int ProgramBenchmark::main(int argc, char** argv, const Plan& plan) {
    const std::vector<int> sizes = takeRowsOption(argc, argv, {1'000'000});
    const bool reuse = takeReuseOption(argc, argv);
    if (sizes.size() != 1) {
        std::fprintf(stderr, "--rows wants one size of at least 10 rows, e.g. --rows=1000\n");
        return 2;
    }
    sizeMade = sizes.front();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    AppSetup::configure(application);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto prefix = usePrefix();
    if (prefix && !prefix->isValid()) return 1;
    MessageBoxRecorder answers(MessageBoxRecorder::Questions::AnsweredYes);
    countFailures(answers);
    if (reuse && prefix) {
        std::fprintf(stderr, "--reuse-files wants CORVILO_PREFIX set, where the files stay\n");
        return 2;
    }
    if (reuse && madeBefore(sizeMade, plan.filesWithDeletes)) {
        std::printf("reusing the data files of %d contacts\n", sizeMade);
    } else {
        QFile::remove(madeNotePath());
        if (!makeDataFiles(sizeMade, plan.filesWithDeletes)) return 1;
        noteMade(sizeMade, plan.filesWithDeletes);
    }

    plan.registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (plan.tearDown) plan.tearDown();
    // Each file back in its place, for the next run that reuses them.
    if (!use(DataFile::GapFree)) ++failures;
    std::printf("\n==== %s: medians of single commands ====\n", plan.title);
    medians().print(stdout, {sizeMade});
    if (failures > 0) std::printf("\n%d failure(s)\n", failures);
    return failures > 0 ? 1 : 0;
}

bool ProgramBenchmark::use(DataFile file) {
    if (file == fileInUse) return true;
    const QString path = dataFilePath();
    QFile::remove(waitingPath(fileInUse));  // left by an earlier run in the same folder
    if (!QFile::rename(path, waitingPath(fileInUse))) return false;
    if (!QFile::rename(waitingPath(file), path)) return false;
    fileInUse = file;
    return true;
}

long long ProgramBenchmark::rowsInUse() {
    data::ContactStore store;
    return store.open(dataFilePath()) ? store.count() : -1;
}

int ProgramBenchmark::rows() {
    return sizeMade;
}

void ProgramBenchmark::add(const std::string& name, void (*function)(benchmark::State&),
                           int repetitions, int iterations) {
    auto* registered = benchmark::RegisterBenchmark(
        (name + "/rows:" + std::to_string(sizeMade)).c_str(), function);
    registered->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
    if (iterations > 0) registered->Iterations(iterations);
}

bool ProgramBenchmark::fail(benchmark::State& state, const QString& what) {
    ++failures;
    state.SkipWithError(what.toStdString().c_str());
    return false;
}

MedianTable& ProgramBenchmark::medians() {
    static MedianTable table;
    return table;
}

}  // namespace corvilo::bench
