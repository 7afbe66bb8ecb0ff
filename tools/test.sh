#!/usr/bin/env bash
# Checks the formatting of the C++ sources, then builds Corvilo with its tests and runs
# them (offscreen, or under private Xvfb servers they start; no display needed): once in
# an ordinary build, in which clang-tidy checks the programs' sources as they compile,
# then builds and checks the Debian package from it, once with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a short time each.
#   CORVILO_TEST_JOBS   parallel jobs (default: the number of processors)
#   CORVILO_FUZZ_SECONDS  seconds per fuzz target (default 45; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh --test
# Formatting first: it takes seconds and fails before any build starts.
bash tools/check-format.sh
jobs="${CORVILO_TEST_JOBS:-$(nproc)}"

# Each phase's start on the standard output, for the time each takes.
phase() { echo "== $(date -u +%H:%M:%S) $*"; }

# Configured for /usr, as a package installs it: the Debian package is built from this tree.
# clang-tidy checks the programs' sources beside their compiles, in this build and no other:
# a finding fails it.
phase "build with clang-tidy"
# The builds' settings are the presets in CMakePresets.json.
cmake --preset package
cmake --build --preset package -j "$jobs"

phase "tests"
ctest --preset package -j "$jobs" | tee build-test/ctest.log
phase "package check"
bash tools/check-package.sh build-test

# Any report stops the test that made it, and fails it.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
phase "sanitizer build"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
phase "tests under the sanitizers"
ctest --preset asan -j "$jobs" | tee build-asan/ctest.log

fuzz_seconds="${CORVILO_FUZZ_SECONDS:-45}"
if [[ "$fuzz_seconds" != 0 ]]; then
  phase "fuzz build and fuzzing"
  bash tools/fuzz.sh "$fuzz_seconds"
fi
phase "done"

# What the runs skipped, with the reason each gave: under CI=true a missing component
# fails instead, so what is left here is what this machine cannot do.
for log in build-test/Testing/Temporary/LastTest.log build-asan/Testing/Temporary/LastTest.log; do
  skipped=$(grep -E '^SKIP +:' "$log" || true)
  [[ -z "$skipped" ]] || printf '%s skipped:\n%s\n' "${log%%/*}" "$skipped"
done

# One closing line for both runs, after the fuzzers' own output. A failing run has
# already stopped the script, so this is reached only when both passed.
passed=0
failed=0
for log in build-test/ctest.log build-asan/ctest.log; do
  counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  read -r run_failed run_total <<<"${counts:-0 0}"
  passed=$((passed + run_total - run_failed))
  failed=$((failed + run_failed))
done
echo "tests: $passed passed, $failed failed"
