#!/usr/bin/env bash
# Builds Corvilo and starts it, on the data file under ~/.local/share/corvilo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default
cmake --build --preset default --target Corvilo CorviloRemove
exec build/bin/Corvilo
