#!/usr/bin/env bash
# The window's first paint: milliseconds from the start of the updater (the demo's
# installation, its skin and notice, nginx serving the patch set) until its skin's first frame
# is on a virtual display, beside the floor measured in the same run: a minimal GTK and
# WebKitGTK program of ours showing one small local page. Each is started RUNS times, a fresh
# copy of the installation each time; the medians and their ratio are printed, the ratio last.
#   bench/window_first_paint.sh BIN [RUNS]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$1" && pwd)"
runs="${2:-7}"

source "$repo/scripts/lib/demo-window.sh"
work="$(mktemp -d /tmp/veltrane-paint.XXXXXX)"
trap demo_window_cleanup EXIT

demo_site "$work" "$bin" "$repo" >/dev/null
printf '\r\n<Option DirectlyRun="0" WindowMode="0" />' > "$install/updater.option.xml"
start_virtual_display "$work"
demo_user_folders "$work"

# A point of the default skin's background, drawn with the first frame; the floor's page has
# the same colour there.
x=470 y=350 colour=1b2230
echo '<!DOCTYPE html><html><body style="margin:0;background:#1b2230"></body></html>' \
    > "$work/floor.html"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Blacks the screen out between runs, so that a run never sees the last one's frame.
blank() { "$bin/first_pixel" "$x" "$y" 000000 sleep 0.3 >/dev/null; }

# One measure of the command; a run that fails shows what the program said.
measure() { # command...
    local ms
    ms="$("$bin/first_pixel" "$x" "$y" "$colour" "$@" </dev/null 2>"$work/program.log")" ||
        { cat "$work/program.log" >&2; exit 1; }
    echo "$ms"
}

floor_runs="" updater_runs=""
for run in $(seq "$runs"); do
    blank
    floor_runs+="$(measure "$bin/bench_window_floor" "$work/floor.html")"$'\n'
    blank
    rm -rf "$work/run"
    cp -a "$install" "$work/run"
    updater_runs+="$(measure "$work/run/updater" /paint-key)"$'\n'
done
floor="$(printf '%s' "$floor_runs" | median)"
updater="$(printf '%s' "$updater_runs" | median)"
printf 'window first paint, median of %d runs:\n' "$runs"
printf '  %6d ms  floor: a GTK window with one WebKitGTK view of a small local page\n' "$floor"
printf '  %6d ms  the updater: its skin on the screen\n' "$updater"
printf '  %6.2f    the updater over the floor (goal: at most 1.20)\n' \
    "$(awk "BEGIN { print $updater / $floor }")"
