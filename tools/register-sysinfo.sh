#!/usr/bin/env bash
# Names a system-information tool for the About box's "系統資訊" button.
#
# Corvilo reads the machine-wide registry from a Windows registry export file,
# $CORVILO_PREFIX/system.reg (CORVILO_PREFIX defaults to $XDG_DATA_HOME/corvilo, usually
# ~/.local/share/corvilo). This script looks for hardinfo, then gnome-system-monitor (or
# the program given as its argument), and writes the tool's full path as the value PATH of
# HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Shared Tools\MSINFO. An existing system.reg is
# replaced; a copy of it is kept as system.reg.bak.
set -euo pipefail

prefix="${CORVILO_PREFIX:-}"
if [[ -z "$prefix" ]]; then
  data_home="${XDG_DATA_HOME:-}"
  [[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
  prefix="$data_home/corvilo"
fi

tool=""
if [[ $# -gt 0 ]]; then
  tool="$(command -v -- "$1" || true)"
  [[ -n "$tool" ]] || { echo "No such program: $1" >&2; exit 1; }
else
  for candidate in hardinfo gnome-system-monitor; do
    tool="$(command -v -- "$candidate" || true)"
    [[ -n "$tool" ]] && break
  done
fi
if [[ -z "$tool" ]]; then
  echo "Neither hardinfo nor gnome-system-monitor is installed; nothing written." >&2
  exit 1
fi

# A .reg text value escapes backslashes and double quotes.
escaped="${tool//\\/\\\\}"
escaped="${escaped//\"/\\\"}"

mkdir -p -- "$prefix"
file="$prefix/system.reg"
[[ -f "$file" ]] && cp -- "$file" "$file.bak"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n"PATH"="%s"\r\n' \
  "$escaped" > "$file.part"
mv -- "$file.part" "$file"
echo "Wrote $file: the system information tool is $tool"
