#!/usr/bin/env bash
# The window's memory: the updater showing the default skin and the demo notice page on a
# virtual display, measured once both pages have loaded as the proportional set size (PSS)
# of the program and of every process it started (WebKit's web and network processes).
#   bench/window_memory.sh BIN
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "$1" && pwd)"

source "$repo/scripts/lib/demo-window.sh"
work="$(mktemp -d /tmp/veltrane-memory.XXXXXX)"
trap demo_window_cleanup EXIT
# The window stays up once the update is complete, until Start is pressed.
demo_window "$work" "$bin" "$repo" /bench-key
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
printf 'window memory (PSS after the pages loaded; goal: at most 200 MiB in all):\n'
for pid in "$updater_pid" $(descendants "$updater_pid"); do
    kib="$(pss_kib "$pid")"
    name="$(tr '\0' ' ' < /proc/"$pid"/cmdline | cut -c1-60)"
    printf '  %8.1f MiB  %s\n' "$(awk "BEGIN { print $kib / 1024 }")" "$name"
    total=$((total + kib))
done
printf '  %8.1f MiB  in all\n' "$(awk "BEGIN { print $total / 1024 }")"
