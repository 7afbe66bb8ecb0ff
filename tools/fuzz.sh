#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a bounded time.
# Usage: tools/fuzz.sh [SECONDS_PER_TARGET]   (default 60, or $CORVILO_FUZZ_SECONDS); it builds
# and runs with $CORVILO_TEST_JOBS parallel jobs (default: the number of processors).
# The seed corpus in fuzz/corpus/<target>/ is read, never written; what the fuzzer learns
# goes to build-fuzz/corpus/<target>/, a crash to build-fuzz/crashes/, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${CORVILO_FUZZ_SECONDS:-60}}"
targets=(fuzz_find_criterion fuzz_windows_path fuzz_registry_export fuzz_vcard_parser fuzz_csv_reader)
# The parsers of contact files run at most this long each, to keep the test command short.
declare -A cap_seconds=([fuzz_vcard_parser]=25 [fuzz_csv_reader]=25)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${CORVILO_TEST_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
mkdir -p build-fuzz/crashes

# One target: fails when the fuzzer stops on a crash, a leak, a timeout or a report.
run_target() {
  local target="$1" target_seconds="$2"
  local seeds="fuzz/corpus/${target#fuzz_}"
  local learned="build-fuzz/corpus/${target#fuzz_}"
  mkdir -p "$learned"
  "build-fuzz/fuzz/$target" -max_total_time="$target_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/crashes/$target-" -print_final_stats=1 "$learned" "$seeds" \
    2> "build-fuzz/$target.log"
}

# Each fuzzer runs on one processor, so as many run side by side as there are jobs; each
# still gets its full time. Each one's report comes as it ends.
jobs="${CORVILO_TEST_JOBS:-$(nproc)}"
declare -A seconds_of
for target in "${targets[@]}"; do
  target_seconds="$seconds"
  cap="${cap_seconds[$target]:-}"
  [[ -n "$cap" && "$target_seconds" -gt "$cap" ]] && target_seconds="$cap"
  seconds_of[$target]="$target_seconds"
done
declare -A target_of
failed=()
finished() {
  local target="$1" status="$2"
  echo "== $target for ${seconds_of[$target]}s"
  if [[ "$status" != 0 ]]; then
    tail -n 60 "build-fuzz/$target.log"
    failed+=("$target")
    return
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "build-fuzz/$target.log" || true
}
next=0
running=0
while [[ $next -lt ${#targets[@]} || $running -gt 0 ]]; do
  while [[ $next -lt ${#targets[@]} && $running -lt $jobs ]]; do
    target="${targets[$next]}"
    run_target "$target" "${seconds_of[$target]}" &
    target_of[$!]="$target"
    next=$((next + 1))
    running=$((running + 1))
  done
  status=0
  wait -n -p done_pid || status=$?
  running=$((running - 1))
  finished "${target_of[$done_pid]}" "$status"
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "${failed[*]} found a crash; the input is in build-fuzz/crashes/" >&2
  exit 1
fi
