#!/usr/bin/env bash
# The window's memory: the updater showing the default skin and the demo notice page on a
# virtual display, measured once both pages have loaded as the proportional set size (PSS)
# of the program and of every process it started (WebKit's web and network processes).
#   bench/window_memory.sh BIN
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$1" && pwd)"

work="$(mktemp -d /tmp/veltrane-memory.XXXXXX)"
nginx_pid="" xvfb_pid="" updater_pid=""
cleanup() {
    for pid in "$updater_pid" "$nginx_pid" "$xvfb_pid"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

source "$repo/scripts/lib/demo-site.sh"
source "$repo/tests/support/virtual-display.sh"
demo_site "$work" "$bin" "$repo" >/dev/null
# The update waits for a press of Start once complete, so the window stays up to be measured.
printf '\r\n<Option DirectlyRun="0" WindowMode="0" />' > "$install/updater.option.xml"
start_virtual_display "$work"
demo_user_folders "$work"
"$install/updater" /bench-key </dev/null >"$work/updater.log" 2>&1 &
updater_pid=$!
timeout 60 xdotool search --sync --onlyvisible --name '^Veltrane$' >/dev/null
sleep 5

descendants() { # pid
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}
pss_kib() { awk '/^Pss:/ { print $2 }' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }

total=0
printf 'window memory (PSS after the pages loaded):\n'
for pid in "$updater_pid" $(descendants "$updater_pid"); do
    kib="$(pss_kib "$pid")"
    name="$(tr '\0' ' ' < /proc/"$pid"/cmdline | cut -c1-60)"
    printf '  %8.1f MiB  %s\n' "$(awk "BEGIN { print $kib / 1024 }")" "$name"
    total=$((total + kib))
done
printf '  %8.1f MiB  in all\n' "$(awk "BEGIN { print $total / 1024 }")"
