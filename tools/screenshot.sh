#!/usr/bin/env bash
# Builds Corvilo, starts it under Xvfb on a data file with a few sample contacts, and saves
# a screenshot of the whole screen.  Usage: bash tools/screenshot.sh [shot.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")
bash tools/deps.sh --test
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target Corvilo >/dev/null

prefix=$(mktemp -d)
display=":${SCREENSHOT_DISPLAY:-97}"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$prefix"
}
trap cleanup EXIT

data="$prefix/drive_c/Corvilo/Data/data.mdb"
mkdir -p "$(dirname "$data")"
cp build/bin/data.mdb "$data"
sqlite3 "$data" <<'SQL'
INSERT INTO data (CNAME, ENAME, SEX, BDAY, ADDRESS, TP, EMAIL, ICQ, REMARK) VALUES
 ('陳大文', 'Chan Tai Man', '男', '1975/03/14', '香港九龍彌敦道123號5樓B室', '2345 6789',
  'taiman.chan@example.com', '12345678', '大學同學。' || char(10) || '喜歡行山,每年農曆新年聚會。'),
 ('林美玲', 'Lin Mei Ling', '女', '1982/11/02', '台北市大安區信義路三段45號', '02-2700-1234',
  'meiling@example.org', '87654321', ''),
 ('王志明', 'Wong Chi Ming', '男', '1990/07/21', '新北市板橋區文化路一段8號', '0912-345-678',
  'cm.wong@example.net', '', '同事');
SQL

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY="$display" CORVILO_PREFIX="$prefix" build/bin/Corvilo &
pids+=($!)
for _ in $(seq 100); do
  DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"Corvilo"' && break
  sleep 0.1
done
sleep 1  # let it paint
DISPLAY="$display" import -window root "$out"
echo "$out"
