#include "ProgramBenchmark.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "AppSetup.h"
#include "BenchDatabase.h"
#include "MessageBoxRecorder.h"
#include "RowsOption.h"
#include "WindowsPath.h"
#include "mainModule.h"

using namespace corvilo::test;

namespace corvilo::bench {

namespace {

int sizeMade = 0;
int failures = 0;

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

bool makeDataFile(int rows) {
    const QString path = platform::WindowsPath::toNative(mainModule::kDataFile.toString());
    QElapsedTimer made;
    made.start();
    if (!BenchDatabase::makeAt(path, rows, false)) {
        std::fprintf(stderr, "could not make the data file %s\n", qPrintable(path));
        return false;
    }
    std::printf("made %d contacts in %.2f s\n", rows, static_cast<double>(made.elapsed()) / 1000.0);
    return true;
}

}  // namespace

int ProgramBenchmark::main(int argc, char** argv, const Plan& plan) {
    const std::vector<int> sizes = takeRowsOption(argc, argv, {1'000'000});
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
    if (!makeDataFile(sizeMade)) return 1;

    plan.registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (plan.tearDown) plan.tearDown();
    std::printf("\n==== %s: medians of single commands ====\n", plan.title);
    medians().print(stdout, {sizeMade});
    if (failures > 0) std::printf("\n%d failure(s)\n", failures);
    return failures > 0 ? 1 : 0;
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
