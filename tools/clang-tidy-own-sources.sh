#!/usr/bin/env bash
# clang-tidy as the build runs it (CMake's CXX_CLANG_TIDY), for our own sources only: the
# files that moc and rcc generate into the build tree are compiled but not checked, as
# parsing each of them with its headers costs as much as checking one of ours. The batches
# of our sources that CMake's unity build writes there are checked.
#   clang-tidy-own-sources.sh <build folder> <clang-tidy> <its arguments...> <source> -- <compile command...>
set -euo pipefail
build_dir="$1"
shift
source_file=""
previous=""
for argument in "$@"; do
  if [[ "$argument" == "--" ]]; then
    source_file="$previous"
    break
  fi
  previous="$argument"
done
[[ -n "$source_file" ]] || { echo "clang-tidy-own-sources.sh: no source before --" >&2; exit 2; }
case "$source_file" in
  "$build_dir"/*CMakeFiles/*.dir/Unity/unity_*) ;; # a batch of our sources
  "$build_dir"/*) exit 0 ;;
esac
exec "$@"
