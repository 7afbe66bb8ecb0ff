#!/usr/bin/env bash
# Builds Corvilo and starts it, on the data file under ~/.local/share/corvilo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVILO_BUILD_TESTS=OFF -DCORVILO_BUILD_BENCH=OFF
cmake --build build --target Corvilo CorviloRemove
exec build/bin/Corvilo
