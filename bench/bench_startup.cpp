// The whole program's start-up: each run execs the real Corvilo on the offscreen platform
// over a data file where it looks for it, and times it from the exec to the line the
// program writes once its first paint showing record 1 is done (CORVILO_PAINT_STAMP, see
// platform::PaintStamp); the program quits once its position map is complete, and its peak
// resident memory is read from wait4() (both by bench_startup_run). Beside it in the same
// run, alternating with it: a
// window of Qt's own widgets alone (bench_qt_window) and plain SQLite's open, count and
// first row (bench_sqlite_first_row), each a process of its own.
//
// Files: 1,000 rows, and at each size of `--rows=N[,N...]` (a million unless given) the
// gap-free file, the same as another program last left it (its count not kept), and a file
// with a random 30 % of its rows deleted. `--repeat=N` runs each case N times (7), and
// `--program=PATH` times another build of Corvilo, and `--before=PATH` adds the runs of an
// earlier build over the same files, for a before-and-after in one run.

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchDatabase.h"
#include "RowsOption.h"

namespace {

using corvilo::bench::BenchDatabase;

struct Sample {
    double paintedMs = 0;
    double peakMb = 0;
};

// One program over one data file.
struct Case {
    std::string name;
    QStringList argv;
    QString prefix;              // CORVILO_PREFIX, empty for the programs that need none
    long long expectedRows = 0;  // shown as "資料: 1 of N"
    std::vector<Sample> samples;
};

std::optional<std::string> takeOption(int& argc, char** argv, const char* name) {
    std::optional<std::string> value;
    const std::size_t length = std::strlen(name);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0) {
            value = argv[i] + length;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return value;
}

// One run through bench_startup_run, which prints "<ms> <peak KiB> <what was painted>".
std::optional<Sample> runOnce(const Case& run) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("CORVILO_PAINT_STAMP"), QStringLiteral("1"));
    environment.remove(QStringLiteral("CORVILO_PREFIX"));
    if (!run.prefix.isEmpty()) environment.insert(QStringLiteral("CORVILO_PREFIX"), run.prefix);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(RUN_PROGRAM), run.argv);
    const bool finished = process.waitForFinished(150'000);
    const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QString expected = QStringLiteral("資料: 1 of %1").arg(run.expectedRows);
    const QStringList fields = output.split(u' ');
    if (!finished || process.exitCode() != 0 || fields.size() < 2 ||
        output.section(u' ', 2) != expected) {
        std::fprintf(stderr, "%s: the run failed (\"%s\", wanted \"%s\")\n", run.name.c_str(),
                     qPrintable(output), qPrintable(expected));
        return std::nullopt;
    }
    return Sample{fields.at(0).toDouble(), fields.at(1).toDouble() / 1024.0};
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianOf(const Case& run, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& sample : run.samples) values.push_back(sample.*field);
    return median(values);
}

// Three at a time: each takes most of a core for seconds at a million rows.
bool makeAll(const std::vector<std::function<bool()>>& makers) {
    std::atomic<bool> made = true;
    for (std::size_t from = 0; from < makers.size(); from += 3) {
        std::vector<std::thread> threads;
        for (std::size_t i = from; i < std::min(from + 3, makers.size()); ++i)
            threads.emplace_back([&made, &maker = makers[i]] {
                if (!maker()) made = false;
            });
        for (std::thread& thread : threads) thread.join();
    }
    return made;
}

std::string label(int rows) {
    if (rows % 1'000'000 == 0) return std::to_string(rows / 1'000'000) + "M";
    if (rows % 1'000 == 0) return std::to_string(rows / 1'000) + "k";
    return std::to_string(rows);
}

// The cases of one run: the Qt-only window first, then per file Corvilo, plain SQLite and,
// when asked, the earlier build.
class StartupCases {
public:
    StartupCases(const QTemporaryDir& folder, std::string program,
                 std::optional<std::string> before)
        : folder_(folder), program_(std::move(program)), before_(std::move(before)) {
        cases_.push_back({"Qt-only window", {QStringLiteral(QT_WINDOW_PROGRAM)}, QString(), 1, {}});
    }

    void addFile(const std::string& name, int rows, BenchDatabase::Deletes deletes, bool countKept,
                 long long expected) {
        const QString prefix =
            folder_.filePath(QString::fromStdString(std::to_string(cases_.size())));
        const QString file = prefix + QStringLiteral("/drive_c/Corvilo/Data/data.mdb");
        makers_.emplace_back([=] { return BenchDatabase::makeAt(file, rows, deletes, countKept); });
        corviloAt_[name] = cases_.size();
        cases_.push_back(
            {"Corvilo, " + name, {QString::fromStdString(program_)}, prefix, expected, {}});
        cases_.push_back({"plain SQLite, " + name,
                          {QStringLiteral(SQLITE_PROGRAM), file},
                          QString(),
                          expected,
                          {}});
        if (before_) {
            cases_.push_back({"before: Corvilo, " + name,
                              {QString::fromStdString(*before_)},
                              prefix,
                              expected,
                              {}});
        }
    }

    bool makeFiles() const { return makeAll(makers_); }

    // Alternating, so that a slow moment of the machine falls on every case alike; the
    // number of failed runs.
    int run(int rounds) {
        int failures = 0;
        for (int round = 0; round < rounds; ++round) {
            for (Case& one : cases_) {
                if (auto sample = runOnce(one)) {
                    one.samples.push_back(*sample);
                } else {
                    ++failures;
                }
            }
        }
        return failures;
    }

    void print(int rounds, const std::vector<int>& sizes) {
        const Case& qtOnly = cases_.front();
        const double qtMs = medianOf(qtOnly, &Sample::paintedMs);
        const double qtMb = medianOf(qtOnly, &Sample::peakMb);
        std::printf("\n==== Whole-program start-up to record 1 painted: medians of %d runs ====\n",
                    rounds);
        std::printf("%-40s %10s %10s %9s %12s\n", "", "painted ms", "peak MB", "x Qt-only",
                    "MB - Qt-only");
        for (const Case& one : cases_) {
            const double ms = medianOf(one, &Sample::paintedMs);
            const double mb = medianOf(one, &Sample::peakMb);
            std::printf("%-40s %10.1f %10.1f %9.2f %+12.1f\n", one.name.c_str(), ms, mb, ms / qtMs,
                        mb - qtMb);
        }
        std::printf("\nRatios of Corvilo's start-up:\n");
        for (const int rows : sizes) {
            const std::string size = label(rows);
            const double gapFreeMs = medianOf(cases_[corviloAt_[size]], &Sample::paintedMs);
            const double deletedMs =
                medianOf(cases_[corviloAt_[size + ", 30% deleted"]], &Sample::paintedMs);
            const double plainMs = medianOf(cases_[corviloAt_[size] + 1], &Sample::paintedMs);
            std::printf(
                "  %s: 30%% deleted / gap-free %.2f, 30%% deleted / Qt-only %.2f, "
                "gap-free / plain SQLite %.2f\n",
                size.c_str(), deletedMs / gapFreeMs, deletedMs / qtMs, gapFreeMs / plainMs);
        }
    }

private:
    const QTemporaryDir& folder_;
    std::string program_;
    std::optional<std::string> before_;
    std::vector<Case> cases_;
    std::map<std::string, std::size_t> corviloAt_;  // a Corvilo case by its file's name
    std::vector<std::function<bool()>> makers_;     // the files, made once all are named
};

struct Options {
    std::vector<int> sizes;  // 1,000 first, then the sizes asked for
    int repeat = 7;
    std::string program;
    std::optional<std::string> before;
};

// The options, taken out of the arguments; nothing when one is not understood.
std::optional<Options> takeOptions(int& argc, char** argv) {
    Options options;
    const std::vector<int> sizes = corvilo::bench::takeRowsOption(argc, argv, {1'000'000});
    options.repeat = std::max(1, std::stoi(takeOption(argc, argv, "--repeat=").value_or("7")));
    options.program = takeOption(argc, argv, "--program=").value_or(CORVILO_PROGRAM);
    options.before = takeOption(argc, argv, "--before=");
    if (sizes.empty() || argc > 1) return std::nullopt;
    options.sizes.push_back(1000);
    for (const int rows : sizes) {
        if (rows != 1000) options.sizes.push_back(rows);
    }
    return options;
}

// At each size the gap-free file, the same as another program left it, and one with a
// random 30 % deleted; at 1,000 rows the first and the last.
void addFiles(StartupCases& cases, const std::vector<int>& sizes) {
    using Deletes = BenchDatabase::Deletes;
    for (const int rows : sizes) {
        const std::string size = label(rows);
        cases.addFile(size, rows, Deletes::None, true, rows);
        if (rows > 1000) cases.addFile(size + ", count not kept", rows, Deletes::None, false, rows);
        cases.addFile(size + ", 30% deleted", rows, Deletes::RandomThird, true,
                      BenchDatabase::randomlyDeletedCount(rows));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = takeOptions(argc, argv);
    const QCoreApplication application(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: bench_startup [--rows=N[,N...]] [--repeat=N] [--program=PATH] "
                     "[--before=PATH]\n");
        return 2;
    }
    const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/corvilo-startup-XXXXXX"));
    if (!folder.isValid()) return 1;
    StartupCases cases(folder, options->program, options->before);
    addFiles(cases, options->sizes);
    if (!cases.makeFiles()) {
        std::fprintf(stderr, "could not make the data files\n");
        return 1;
    }
    const int failures = cases.run(options->repeat);
    cases.print(options->repeat, options->sizes);
    if (failures > 0) std::printf("\n%d failed run(s)\n", failures);
    return failures > 0 ? 1 : 0;
}
