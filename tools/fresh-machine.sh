#!/usr/bin/env bash
# Runs the README's two commands on a brand-new minimal Debian 12 system, as a new user's
# machine has it: nothing installed but apt, so that a package tools/deps.sh forgets fails
# here instead of passing on a machine where it was once installed by hand.
#   bash tools/fresh-machine.sh [COMMAND...]   (as root, or through sudo)
# It makes the system with mmdebstrap from this machine's own apt sources and settings,
# copies this clone into it at the same path (uncommitted changes too, build folders not),
# shows ../shared beside it read-only, and runs as root, with CI=true and no standard input:
#   1. `bash tools/run.sh` under an Xvfb server of its own; the phone book's window (or its
#      first-start notice) must appear, seen from outside the program, which is then ended;
#   2. COMMAND (default: bash tools/test.sh).
# The system and every mount are removed at the end, whatever the outcome.
#   CORVILO_FRESH_DIR    where the system is made (default /var/tmp; a disk file system,
#                        since the tests set file attributes with chattr)
#   CORVILO_RUN_TIMEOUT  seconds for tools/run.sh to build and show its window (default 3600)
set -euo pipefail
# In braces: bash reads the whole script before it runs, so an edit meanwhile cannot break it.
{
repo=$(cd "$(dirname "$0")/.." && pwd)
if [[ $(id -u) -ne 0 ]]; then
  exec sudo "--preserve-env=CMAKE_BUILD_PARALLEL_LEVEL$(compgen -e | grep '^CORVILO_' | sed 's/^/,/' | tr -d '\n')" \
    bash "$0" "$@"
fi
command=("$@")
[[ ${#command[@]} -gt 0 ]] || command=(bash tools/test.sh)

phase() { echo "== $(date -u +%H:%M:%S) fresh machine: $*"; }
fail() { echo "fresh machine: $*" >&2; exit 1; }

# What this script itself uses on this machine; the new system gets none of it.
host_tools=(mmdebstrap:mmdebstrap Xvfb:xvfb xwininfo:x11-utils xprop:x11-utils xdotool:xdotool)
missing=()
for tool in "${host_tools[@]}"; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d "${CORVILO_FRESH_DIR:-/var/tmp}/corvilo-fresh.XXXXXX")
root="$work/root"
pids=()

# The mounts under the new system, innermost first.
mounts_below() { findmnt -rn -o TARGET | awk -v top="$root" 'index($0, top) == 1' | sort -r; }
# Processes whose root is the new system (servers a test left behind, the program).
processes_inside() {
  local link
  for link in /proc/[0-9]*/root; do
    [[ "$(readlink "$link" 2>/dev/null)" == "$root"* ]] && echo "${link//[^0-9]/}"
  done
  return 0
}
cleanup() {
  local status=$? pid target
  trap - EXIT INT TERM HUP
  for pid in "${pids[@]}" $(processes_inside); do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $(processes_inside); do kill -9 "$pid" 2>/dev/null || true; done
  for target in $(mounts_below); do umount "$target" 2>/dev/null || umount -l "$target" || true; done
  if [[ -n "$(mounts_below)" ]]; then
    echo "fresh machine: still mounted, $work left in place:" >&2
    mounts_below >&2
    exit 1
  fi
  rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# This machine's apt sources and its own settings (not the files its packages brought),
# so that the new system reaches the same package registry, and no other.
phase "making the system in $root"
sources=()
[[ -s /etc/apt/sources.list ]] && grep -q '^[[:space:]]*deb' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f "$file" ]] && sources+=("$file")
done
[[ ${#sources[@]} -gt 0 ]] || fail "this machine has no apt sources"
settings=()
for file in /etc/apt/apt.conf.d/*; do
  [[ -f "$file" ]] && ! dpkg -S "$file" >/dev/null 2>&1 && settings+=("--aptopt=$file")
done
mmdebstrap --quiet --variant=apt --mode=root "${settings[@]}" \
  --customize-hook='printf "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n" > "$1/etc/hosts"' \
  bookworm "$root" "${sources[@]}"
# Installed packages' downloads are dropped: the builds need the disk space more.
echo 'APT::Keep-Downloaded-Packages "false";' >"$root/etc/apt/apt.conf.d/99keep-no-downloads"

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
for dev in /dev /dev/pts /dev/shm; do
  mkdir -p "$root$dev"
  mount --bind "$dev" "$root$dev"
done

# The clone at the same path, from its history and working tree; ../shared beside it.
phase "copying the clone to $repo"
git clone -q --no-hardlinks "$repo" "$root$repo"
git -C "$repo" ls-files -z -co --exclude-standard \
  | tar -C "$repo" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$root$repo" -xf -
shared="$(dirname "$repo")/shared"
if [[ -d "$shared" ]]; then
  mkdir -p "$root$shared"
  mount --bind "$(realpath "$shared")" "$root$shared"
  mount -o remount,bind,ro "$root$shared"
fi

# A root shell inside, with a plain environment, CI=true and no standard input.
inside() {
  local variables=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
                   LANG=C.UTF-8 CI=true "TERM=${TERM:-dumb}")
  local name
  for name in $(compgen -v CORVILO_) CMAKE_BUILD_PARALLEL_LEVEL; do
    [[ -n "${!name:-}" ]] && variables+=("$name=${!name}")
  done
  chroot "$root" /usr/bin/env -i "${variables[@]}" "$@" </dev/null
}

# The X server runs out here, so the system gets only what tools/run.sh installs itself.
phase "bash tools/run.sh under Xvfb"
mkdir -p "$work/x"
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/x/display" 2>"$work/x/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/x/display" ]] && break; sleep 0.2; done
[[ -s "$work/x/display" ]] || { cat "$work/x/xvfb.log" >&2; fail "Xvfb did not start"; }
display=":$(head -n 1 "$work/x/display")"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
inside DISPLAY="$display" bash -c 'cd "$1" && exec bash tools/run.sh' run "$repo" &
program=$!
pids+=("$program")

x() { DISPLAY="$display" "$@" 2>/dev/null; }
# The program's shown top-level windows, each as "ID KIND": KIND `notice` for a message box,
# `main` for the main window.
shown_windows() {
  local id
  for id in $(x xwininfo -root -tree | awk '$2 == "\"Corvilo\":" {print $1}'); do
    x xwininfo -id "$id" | grep -q 'Map State: IsViewable' || continue
    if x xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q DIALOG; then
      echo "$id notice"
    else
      echo "$id main"
    fi
  done
  return 0
}
# Waits, while the program runs, for a window of a kind matching KINDS (WHAT in messages);
# prints "ID KIND".
wait_for_window() {
  local kinds="$1" what="$2" found
  while true; do
    kill -0 "$program" 2>/dev/null || fail "tools/run.sh ended before the program showed $what"
    [[ $SECONDS -lt $deadline ]] || fail "waited ${CORVILO_RUN_TIMEOUT:-3600}s in vain for $what"
    found=$(shown_windows | awk -v kinds="^($kinds)\$" '$2 ~ kinds {print; exit}')
    [[ -n "$found" ]] && { echo "$found"; return; }
    sleep 1
  done
}
describe() { x xwininfo -id "$1" | grep -E 'xwininfo:|Width|Height' | sed 's/^/  /'; }
deadline=$((SECONDS + ${CORVILO_RUN_TIMEOUT:-3600}))
# On a new machine the first start shows its notice; 確定, pressed as a user does, brings
# the main window. A box that ends the program instead fails here.
found=$(wait_for_window 'notice|main' 'a window')
read -r window kind <<<"$found"
echo "the program shows its $kind window:"
describe "$window"
if [[ "$kind" == notice ]]; then
  x xdotool windowfocus --sync "$window" key Return
  found=$(wait_for_window main 'its main window after the notice')
  read -r window kind <<<"$found"
  echo "then its main window:"
  describe "$window"
fi
# Still there a moment later: not a window on the way out.
sleep 3
kill -0 "$program" 2>/dev/null || fail "the program ended right after showing its window"
for pid in $(processes_inside); do kill "$pid"; done
wait "$program" || true
umount "$root/tmp/.X11-unix"

phase "${command[*]}"
inside bash -c 'cd "$1" && shift && exec "$@"' run "$repo" "${command[@]}"
phase "done"
exit
}
