#!/usr/bin/env bash
# With a display, a fatal report is a GTK dialog titled with the program's name that waits
# for the user; once it is dismissed the process ends with 0. The updater alone in a folder
# has no configuration to read.
#   tests/gui/fatal_box.sh BIN REPO OUT   (the dialog's screenshot is left in OUT)
set -euo pipefail
bin="$(cd "$1" && pwd)" repo="$(cd "$2" && pwd)" out="$3"
mkdir -p "$out"

work="$(mktemp -d /tmp/veltrane-box.XXXXXX)"
xvfb_pid="" updater_pid=""
cleanup() {
    for pid in "$updater_pid" "$xvfb_pid"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "box test: $*" >&2; exit 1; }

source "$repo/scripts/lib/demo-site.sh"
source "$repo/scripts/lib/virtual-display.sh"
start_virtual_display "$work"
demo_user_folders "$work"
mkdir -p "$work/alone"
cp "$bin/updater" "$work/alone/"
"$work/alone/updater" /key </dev/null >"$work/stderr.log" 2>&1 &
updater_pid=$!

box="$(find_window '^updater$' 30)" ||
    fail "no box appeared"
import -window root "$out/fatal-box.png"
sleep 1
kill -0 "$updater_pid" 2>/dev/null || fail "the updater did not wait for the box"
[ ! -s "$work/stderr.log" ] || fail "the report went to standard error: $(cat "$work/stderr.log")"
xdotool windowfocus --sync "$box" key Escape
status=0
wait "$updater_pid" || status=$?
updater_pid=""
[ "$status" = 0 ] || fail "the updater ended with $status"
echo "box test: passed"
