#!/usr/bin/env bash
# Installs the Debian 12 packages Corvilo needs to build, run and test, when missing.
# Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libqt6svg6 libgl-dev
  libsqlite3-dev libxcb1-dev libx11-dev xdg-utils libsecret-1-dev
  fonts-arphic-uming fonts-noto-cjk fonts-noto-core fonts-dejavu-core qt6-translations-l10n
)
if [[ "${1:-}" == "--test" ]]; then
  # Benchmarks, the X11 and screenshot checks, chattr for read-only files, the fuzzers,
  # the sqlite3 shell for sample data, the validation of the desktop entries, the format
  # and clang-tidy checks, and vobject, which reads the vCards we write as a CardDAV server would;
  # poppler's tools to read printed PDFs back; a session bus, the accessibility bus and
  # pyatspi to read the windows as a screen reader does; a window manager, openbox, to
  # place them and xdotool to press its keys; the tools that build and check the Debian
  # package; lld, which links the tests faster.
  packages+=(libbenchmark-dev xvfb xauth x11-utils imagemagick util-linux e2fsprogs clang sqlite3
             desktop-file-utils clang-format clang-tidy git python3-vobject poppler-utils
             dbus-daemon at-spi2-core python3-pyatspi openbox xdotool
             lintian appstream dpkg-dev file man-db lld)
  # A real CardDAV server, and openssl for its certificate, for the sync tests; lighttpd in
  # front of it for digest authentication; Xandikos, a second server that keeps cards
  # without UID; a Secret Service on a session bus of the tests' own; curl, the sync
  # benchmark's yardstick.
  packages+=(radicale openssl lighttpd xandikos gnome-keyring dbus-daemon curl)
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
