#!/usr/bin/env bash
# Builds Corvilo and saves pictures of every window of both programs over a few sample
# contacts (the screenshot program in tests/desktop), offscreen: no display is needed.
#   bash tools/screenshot.sh [folder]
# The README's pictures (main window, grid, search dialog) go to docs/screenshots/; all
# windows at scale 1 and at QT_SCALE_FACTOR=2 go to the folder (default build/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
bash tools/deps.sh --test
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target corvilo_screenshots >/dev/null

for scale in 1 2; do
  QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale build/tools/corvilo_screenshots "$out/scale$scale"
done
mkdir -p docs/screenshots
for picture in main-window grid search; do
  cp "$out/scale1/$picture.png" docs/screenshots/
done
echo "docs/screenshots: main-window.png grid.png search.png"
