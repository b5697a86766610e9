#!/usr/bin/env bash
# The skin's web process killed during an update of the real updater against nginx. Killed
# once: the face comes back, follows the update to its end (the overall bar full), and Start
# starts the game. Killed twice: the update still completes without a face, and the window's
# close request, as a window manager sends it, ends the updater with 0.
#   tests/gui/web_process_ends.sh BIN REPO OUT   (screenshots are left in OUT)
set -euo pipefail
bin="$(cd "$1" && pwd)" repo="$(cd "$2" && pwd)" out="$3"
mkdir -p "$out"

source "$repo/scripts/lib/demo-window.sh"
work=""
trap demo_window_cleanup EXIT
fail() {
    echo "web process test: $*" >&2
    [ -z "$work" ] || [ ! -e "$work/updater.log" ] || cat "$work/updater.log" >&2
    exit 1
}

# The updater's web processes, oldest first.
web_processes() {
    local pid
    for pid in $(cat /proc/"$updater_pid"/task/*/children 2>/dev/null); do
        grep -q WebKitWebProcess /proc/"$pid"/cmdline 2>/dev/null &&
            echo "$(awk '{ print $22 }' /proc/"$pid"/stat) $pid"
    done | sort -n | awk '{ print $2 }'
}

# Waits for a web process that is none of the given ones and prints it.
new_web_process() { # known pids...
    local pid
    for _ in $(seq 100); do
        for pid in $(web_processes); do
            [[ " $* " == *" $pid "* ]] || { echo "$pid"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# Starts the updater and kills its skin's web process while the update runs (once the server
# was asked for what the pattern matches, if one is given), then again as often as asked, each
# time once the page has had time to load in its new process (WebKit ends the whole program
# when a web process dies before it has even said hello).
start_and_kill_skin() { # name times [pattern]
    work="$(mktemp -d /tmp/veltrane-ends.XXXXXX)"
    demo_window "$work" "$bin" "$repo" "/$1-key" || fail "$1: no window appeared"
    # The skin is loaded before the notice is made, so its process is the older one.
    local skin="" killed=""
    skin="$(new_web_process)" || fail "$1: no web process"
    notice="$(new_web_process "$skin")" || fail "$1: no second web process"
    if [ -n "${3:-}" ]; then
        for _ in $(seq 300); do
            grep -q "$3" "$work/nginx/access.log" 2>/dev/null && break
            sleep 0.05
        done
    fi
    for time in $(seq "$2"); do
        [ "$(cat "$install/updater.revision.txt")" != 1235 ] || fail "$1: the update ended first"
        kill -KILL "$skin"
        killed="$killed $skin"
        skin="$(new_web_process "$notice" $killed)" ||
            [ "$time" = "$2" ] || fail "$1: the skin got no process again"
        sleep 1.5
    done
}

# Once, while the first patch downloads: the face comes back.
start_and_kill_skin once 1 '1234\.zip'
wait_for_update "$out/once-complete.png" bar || fail "once: the face did not follow the update"
sleep 1
press_start || fail "once: the main button did not start the game"
status=0
wait "$updater_pid" || status=$?
updater_pid=""
[ "$status" = 0 ] || fail "once: the updater ended with $status"
demo_window_cleanup

# Twice: no face, the update completes, a close ends it.
start_and_kill_skin twice 2
wait_for_update "$out/twice-complete.png" || fail "twice: the update did not complete"
"$bin/close_window" "$window" || fail "twice: the window could not be asked to close"
for _ in $(seq 50); do
    kill -0 "$updater_pid" 2>/dev/null || break
    sleep 0.1
done
status=0
wait "$updater_pid" || status=$?
updater_pid=""
[ "$status" = 0 ] || fail "twice: the window did not answer the close ($status)"
[ ! -e "$install/game.out" ] || fail "twice: the close started the game"
echo "web process test: passed (screenshots in $out)"
