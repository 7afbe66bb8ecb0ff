#!/usr/bin/env bash
# Checks that the components of the phone book's windows (app/) include each other without
# a circle. A component is a file name without its extension: X.h and X.cpp make component
# X (a file such as XCommands.cpp is a component of its own, which includes X.h). Each
# `#include "Y.h"` of a file of component X whose Y.h lies in one of the folders is an edge
# X -> Y; tsort finds any circle among the edges.
#   Usage: bash tools/check-include-cycles.sh [folder...]   (default: app)
set -euo pipefail
cd "$(dirname "$0")/.."
folders=("$@")
[[ ${#folders[@]} -gt 0 ]] || folders=(app)

declare -A known=()
for folder in "${folders[@]}"; do
  for header in "$folder"/*.h; do
    [[ -e "$header" ]] && known["$(basename "$header" .h)"]=1
  done
done

edges=$(
  for folder in "${folders[@]}"; do
    for file in "$folder"/*.h "$folder"/*.cpp; do
      [[ -e "$file" ]] || continue
      from=$(basename "${file%.*}")
      sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)\.h".*/\1/p' "$file" |
        while read -r to; do
          to=$(basename "$to")
          if [[ -n "${known[$to]:-}" && "$to" != "$from" ]]; then echo "$from $to"; fi
        done
    done
  done | sort -u
)

if ! errors=$(tsort <<<"$edges" 2>&1 >/dev/null) || [[ -n "$errors" ]]; then
  echo "include circle among the components of ${folders[*]}:"
  # tsort names the components of each circle it found, one per line.
  sed -n 's/^tsort: //p' <<<"$errors"
  exit 1
fi
echo "no include circle among $(wc -l <<<"$edges") includes of ${#known[@]} components in ${folders[*]}"
