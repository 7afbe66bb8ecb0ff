#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it with the
# repository's .clang-format, and names the files. `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."

unformatted=()
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done < <(git ls-files -z '*.cpp' '*.h')

if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "format check failed: ${#unformatted[@]} file(s) not formatted with .clang-format:" \
       "${unformatted[*]}" >&2
  echo "run: clang-format -i ${unformatted[*]}" >&2
  exit 1
fi
echo "format check: all C++ sources formatted"
