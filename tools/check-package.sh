#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks it as a user's
# system would meet it: lintian, the package's contents and control fields, the desktop
# entries and the AppStream metainfo, and the program started from the unpacked package
# showing its window under Xvfb. The package is built twice in the same tree, and both
# must hold the same files.
#   bash tools/check-package.sh [build folder]   (default build-test, the preset package:
#                                                installed under /usr)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-test}")
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

build_package() {
  rm -f "$build"/corvilo_*.deb
  (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
  ls "$build"/corvilo_*_*.deb
}

# Twice in one tree: the second build starts from the first one's leftovers.
first=$(build_package)
dpkg-deb -c "$first" | awk '{print $1, $6, $7, $8}' >"$work/first.list"
deb=$(build_package)
dpkg-deb -c "$deb" | awk '{print $1, $6, $7, $8}' >"$work/second.list"
diff -u "$work/first.list" "$work/second.list" || fail "a second build in the same tree differs"
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[[ "$(basename "$deb")" == "corvilo_${version}_${arch}.deb" ]] || fail "file name $(basename "$deb")"

echo "lintian $(basename "$deb"):"
lintian --fail-on error --display-level '>=warning' "$deb" 2>&1 | grep -v 'running with root privileges' \
  | sed 's/^/  /' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
# Modes come from the install rules, not from the checkout: a tree cloned under a umask of
# 002 has 0664 sources.
odd_modes=$(dpkg-deb -c "$deb" | awk '$1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x|lrwxrwxrwx)$/ {print $1, $6}')
[[ -z "$odd_modes" ]] || fail "files with other modes than 0644, 0755: $odd_modes"

# Control fields: Qt from shlibdeps, and what a bare system needs to run and type Chinese.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6printsupport6 libsqlite3-0 libqt6svg6 xdg-utils \
              qt6-translations-l10n "fonts-arphic-uming | fonts-noto-cjk"; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
# Typing Chinese needs the framework's daemon, a Zhuyin engine and the Qt front end.
recommends=$(dpkg-deb -f "$deb" Recommends)
for needed in "fcitx5 | ibus" "fcitx5-chewing | ibus-chewing" "fcitx5-frontend-qt6 | ibus"; do
  [[ "$recommends" == *"$needed"* ]] || fail "Recommends lacks $needed: $recommends"
done
# The description keeps its own punctuation, and nothing names a placeholder address as
# the project's: without a real one configured there is no Homepage and no screenshot.
dpkg-deb -f "$deb" Description | grep -q 'contacts; CorviloRemove' || fail "the description lost its semicolon"
[[ -z "$(dpkg-deb -f "$deb" Homepage)" ]] || fail "Homepage names $(dpkg-deb -f "$deb" Homepage)"

# Contents.
dpkg-deb -x "$deb" "$work/root"
root="$work/root"
program_dir=$(dirname "$(readlink -f "$root/usr/bin/corvilo")")
[[ "$program_dir" == "$root"/usr/lib/* ]] || fail "usr/bin/corvilo does not lead into usr/lib"
for file in Corvilo CorviloRemove data.mdb ReadMe.txt; do
  [[ -f "$program_dir/$file" ]] || fail "the program folder lacks $file"
done
[[ "$(readlink -f "$root/usr/bin/corvilo-remove")" == "$program_dir/CorviloRemove" ]] ||
  fail "usr/bin/corvilo-remove"
for binary in Corvilo CorviloRemove; do
  file "$program_dir/$binary" | grep -q ', stripped' || fail "$binary is not stripped"
done
programs=(corvilo corvilo-remove)
# CorviloExchange, where the tree builds it, comes with its launcher, entry and icons.
if [[ -f "$program_dir/CorviloExchange" ]]; then
  programs+=(corvilo-exchange)
  [[ "$(readlink -f "$root/usr/bin/corvilo-exchange")" == "$program_dir/CorviloExchange" ]] ||
    fail "usr/bin/corvilo-exchange"
fi
share="$root/usr/share"
for icon in "${programs[@]}"; do
  [[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ]] || fail "no SVG icon $icon"
  for size in 16 32 48 64 128 256; do
    png="$share/icons/hicolor/${size}x${size}/apps/$icon.png"
    identify -format '%wx%h' "$png" 2>/dev/null | grep -qx "${size}x${size}" || fail "icon $png"
  done
done
for page in corvilo corvilo-remove corvilo-exchange; do
  for folder in man1 zh_TW/man1; do
    man_page="$share/man/$folder/$page.1.gz"
    [[ -f "$man_page" ]] || fail "no manual page $folder/$page"
    warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 >/dev/null)
    [[ -z "$warnings" ]] || fail "$folder/$page: $warnings"
  done
done
for entry in "$share"/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") does not validate"
  grep -qx 'StartupNotify=true' "$entry" || fail "$(basename "$entry") lacks StartupNotify"
  try_exec=$(sed -n 's/^TryExec=//p' "$entry")
  [[ -x "$root$try_exec" && "$try_exec" == /usr/lib/* ]] || fail "$(basename "$entry") TryExec=$try_exec"
done
for entry in "${programs[@]}"; do
  [[ -f "$share/applications/$entry.desktop" ]] || fail "no desktop entry $entry"
done
metainfo=("$share"/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "${metainfo[@]}" >/dev/null || appstreamcli validate --no-net "${metainfo[@]}" ||
  fail "the metainfo does not validate"
! grep -qE 'https?://[^<]*example\.' "${metainfo[@]}" || fail "the metainfo names a placeholder address"
[[ -f "$share/doc/corvilo/copyright" ]] || fail "no copyright file"
[[ ! -e "$root/etc" ]] || fail "the package carries the build machine's /etc"

# The program from the unpacked package shows its window.
prefix="$work/prefix"
mkdir -p "$prefix/drive_c/Corvilo/Data"
cp "$program_dir/data.mdb" "$prefix/drive_c/Corvilo/Data/data.mdb"
Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
[[ "$display" != ":" ]] || fail "Xvfb did not start"
DISPLAY="$display" CORVILO_PREFIX="$prefix" QT_QPA_PLATFORM=xcb "$root/usr/bin/corvilo" \
  >"$work/corvilo.log" 2>&1 &
pids+=($!)
shown=""
for _ in $(seq 150); do
  shown=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep '"Corvilo"' | grep -E ' 365x[0-9]+' || true)
  [[ -n "$shown" ]] && break
  sleep 0.1
done
[[ -n "$shown" ]] || { cat "$work/corvilo.log"; fail "the unpacked Corvilo showed no window"; }
echo "package check: $(basename "$deb") passed; the unpacked Corvilo showed its window:${shown}"
