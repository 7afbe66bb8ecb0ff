#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private session bus with
# gnome-keyring-daemon on it, its login keyring unlocked, in a temporary home that is
# removed afterwards. Usage: with-keyring.sh COMMAND [ARGS...]
set -euo pipefail
if [[ "${CORVILO_IN_KEYRING_SESSION:-}" != 1 ]]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  export CORVILO_IN_KEYRING_SESSION=1 HOME="$home" XDG_RUNTIME_DIR="$home/run"
  export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # dbus-run-session ends the bus, and with it the keyring daemon, when the command ends.
  dbus-run-session -- bash "$0" "$@"
  exit
fi
printf 'corvilo-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
exec "$@"
