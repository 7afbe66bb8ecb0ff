#!/usr/bin/env bash
# Names a system-information tool for the About box's "系統資訊" button.
#
# Corvilo reads the machine-wide registry from Windows registry export files: the user's,
# $CORVILO_PREFIX/system.reg (CORVILO_PREFIX defaults to $XDG_DATA_HOME/corvilo, usually
# ~/.local/share/corvilo), then the machine's, installed with the program (usually
# /etc/corvilo/system.reg). This script writes the tool's full path as the value PATH of
# HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Shared Tools\MSINFO.
#
#   register-sysinfo.sh [PROGRAM]      the user's file; the tool is PROGRAM, or the first
#                                      of hardinfo, gnome-system-monitor, ksysguard found
#   register-sysinfo.sh --machine FILE the machine's file, as the install and the package
#                                      write it; with no tool installed it writes nothing
#                                      and succeeds
#
# An existing file is replaced as a whole (never truncated in place); the user's old file
# is kept as system.reg.bak.
set -euo pipefail

tools=(hardinfo gnome-system-monitor ksysguard)

find_tool() {
  local candidate found
  for candidate in "${tools[@]}"; do
    found="$(command -v -- "$candidate" || true)"
    if [[ -n "$found" ]]; then
      echo "$found"
      return
    fi
  done
}

write_export() {  # file tool
  local file="$1" tool="$2"
  # A .reg text value escapes backslashes and double quotes.
  local escaped="${tool//\\/\\\\}"
  escaped="${escaped//\"/\\\"}"
  mkdir -p -- "$(dirname -- "$file")"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\r\n"PATH"="%s"\r\n' \
    "$escaped" > "$file.part"
  chmod 644 -- "$file.part"
  mv -- "$file.part" "$file"
  echo "Wrote $file: the system information tool is $tool"
}

if [[ "${1:-}" == "--machine" ]]; then
  [[ $# -eq 2 ]] || { echo "usage: $0 --machine FILE" >&2; exit 2; }
  tool="$(find_tool)"
  if [[ -z "$tool" ]]; then
    echo "None of ${tools[*]} is installed; $2 not written."
    exit 0
  fi
  write_export "$2" "$tool"
  exit 0
fi

prefix="${CORVILO_PREFIX:-}"
if [[ -z "$prefix" ]]; then
  data_home="${XDG_DATA_HOME:-}"
  [[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
  prefix="$data_home/corvilo"
fi

if [[ $# -gt 0 ]]; then
  tool="$(command -v -- "$1" || true)"
  [[ -n "$tool" ]] || { echo "No such program: $1" >&2; exit 1; }
else
  tool="$(find_tool)"
fi
if [[ -z "$tool" ]]; then
  echo "None of ${tools[*]} is installed; nothing written." >&2
  exit 1
fi

file="$prefix/system.reg"
[[ -f "$file" ]] && cp -- "$file" "$file.bak"
write_export "$file" "$tool"
