#!/usr/bin/env bash
# Installs the Debian 12 packages Corvilo needs to build and run (with --test: and to test),
# when missing; a new Debian 12 machine needs nothing else. Runs apt-get as root, or through
# sudo. --list prints the packages, one a line, and installs nothing.
#   bash tools/deps.sh [--test] [--list]
set -euo pipefail
test=false
list=false
for argument in "$@"; do
  case "$argument" in
    --test) test=true ;;
    --list) list=true ;;
    *) echo "usage: tools/deps.sh [--test] [--list]" >&2; exit 2 ;;
  esac
done

# The compiler and build tools; Qt, SQLite, X11 and libsecret; libmdb (mdbtools), which reads
# Access files for the exchange program; the fonts the windows are drawn in.
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libqt6svg6 libgl-dev
  libsqlite3-dev libxcb1-dev libx11-dev xdg-utils libsecret-1-dev
  mdbtools-dev
  fonts-arphic-uming fonts-noto-cjk fonts-noto-core fonts-dejavu-core qt6-translations-l10n
)
if $test; then
  # Benchmarks, the X11 and screenshot checks, chattr for read-only files, the fuzzers,
  # the sqlite3 shell for sample data, the validation of the desktop entries, the format
  # and clang-tidy checks, and vobject, which reads the vCards we write as a CardDAV server would;
  # poppler's tools to read printed PDFs back; a session bus, the accessibility bus and
  # pyatspi to read the windows as a screen reader does; a window manager, openbox, to
  # place them and xdotool to press its keys; the tools that build and check the Debian
  # package; lld, which links the tests faster; clang's runtime libraries for the fuzzers
  # and the sanitizers; mount, for the tests' small full disks (a minimal system lacks it).
  packages+=(libbenchmark-dev xvfb xauth x11-utils imagemagick util-linux e2fsprogs clang sqlite3
             desktop-file-utils clang-format clang-tidy git python3-vobject poppler-utils
             dbus-daemon at-spi2-core python3-pyatspi openbox xdotool
             lintian appstream dpkg-dev file man-db lld libclang-rt-14-dev mount)
  # A real CardDAV server, and openssl for its certificate, for the sync tests; lighttpd in
  # front of it for digest authentication; Xandikos, a second server that keeps cards
  # without UID; a Secret Service on a session bus of the tests' own; curl, the sync
  # benchmark's yardstick; vdirsyncer and khard, another device on the same address book.
  packages+=(radicale openssl lighttpd xandikos gnome-keyring dbus-daemon curl vdirsyncer khard)
  # bindfs, a disk that refuses file modes, for settings that cannot be kept private.
  packages+=(bindfs)
fi

if $list; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
