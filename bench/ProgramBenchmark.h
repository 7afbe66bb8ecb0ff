#pragma once

#include <benchmark/benchmark.h>

#include <QString>
#include <chrono>
#include <functional>
#include <string>

#include "MedianTable.h"

namespace corvilo::bench {

// What the benchmarks of the real windows share: the program's drive with a data file of
// BenchDatabase contacts where the program looks for it, the answers to its messages, the
// `--rows=N` option, one sample per command in a MedianTable, and the failures counted.
class ProgramBenchmark {
public:
    struct Plan {
        const char* title;                    // heading of the medians table
        std::function<void()> registerAll;    // registers the cases, once the file is made
        std::function<void()> tearDown = {};  // drops the windows while the application lives
        bool filesWithDeletes = false;        // also the files of DataFile's other kinds
    };

    // The data files a benchmark may run over: gap-free, or after deletes.
    enum class DataFile { GapFree, EveryTenthDeleted, RandomThirdDeleted };
    // Puts the file where the program looks for it; the one there before waits beside it
    // under a name of its own. Every window over the data file must be closed first.
    static bool use(DataFile file);
    // The rows the file in use holds now, counted by a store of its own.
    static long long rowsInUse();

    // The whole program: parses the arguments, makes the data file, runs the cases and
    // prints their medians. 0 when every case ran and held, 1 on a failure, 2 on a bad
    // argument.
    static int main(int argc, char** argv, const Plan& plan);

    // The size the data file was made with.
    static int rows();

    // Registers a case timed with time(): `iterations` 0 lets Google Benchmark choose.
    static void add(const std::string& name, void (*function)(benchmark::State&), int repetitions,
                    int iterations = 0);

    // Times one command alone and records the sample under `name`.
    template <typename Command>
    static void time(benchmark::State& state, const std::string& name, Command&& command) {
        const auto start = std::chrono::steady_clock::now();
        command();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        medians().add(name, rows(), seconds);
    }

    // Ends the case with an error, counted for the exit status; false for the caller.
    static bool fail(benchmark::State& state, const QString& what);
    static bool check(benchmark::State& state, bool condition, const char* what) {
        return condition || fail(state, QString::fromUtf8(what));
    }

private:
    static MedianTable& medians();
};

}  // namespace corvilo::bench
