# The demo's updater in its window on a virtual display of its own, for the window's
# end-to-end test and its memory benchmark. Source it (it sources the demo's site), set
# `trap demo_window_cleanup EXIT`, then call: demo_window WORK BIN REPO KEY. Sets install,
# updater_pid (output in WORK/updater.log) and window (the window's X id) once the window
# shows. The update waits for a press of Start once it is complete.
demo_lib="$(dirname "${BASH_SOURCE[0]}")"
source "$demo_lib/demo-site.sh"
source "$demo_lib/virtual-display.sh"

nginx_pid="" xvfb_pid="" updater_pid=""
demo_window_cleanup() {
    local pid
    for pid in "$updater_pid" "$nginx_pid" "$xvfb_pid"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
    [ -z "${work:-}" ] || rm -rf "$work"
}

demo_window() { # work bin repo key
    local work="$1"
    demo_site "$work" "$2" "$3" >/dev/null
    printf '\r\n<Option DirectlyRun="0" WindowMode="0" />' > "$install/updater.option.xml"
    start_virtual_display "$work"
    demo_user_folders "$work"
    "$install/updater" "$4" </dev/null >"$work/updater.log" 2>&1 &
    updater_pid=$!
    window="$(find_window '^Veltrane$' 60)"
}

# Whether the screenshot shows the default skin's overall bar full (its right end green).
overall_bar_full() { # screenshot
    [ "$(convert "$1" -format '%[pixel:p{335,237}]' info:)" = "srgb(63,185,80)" ]
}

# Waits up to a minute for the installation to reach the demo's newest revision, taking
# screenshots into SHOT; with "bar", also for the window to show the overall bar full.
wait_for_update() { # shot [bar]
    for _ in $(seq 120); do
        import -window root "$1"
        if [ "$(cat "$install/updater.revision.txt")" = 1235 ] &&
            { [ "${2:-}" != bar ] || overall_bar_full "$1"; }; then
            return 0
        fi
        sleep 0.5
    done
    return 1
}

# Clicks the main button of the default skin until the game starts; a click before the
# worker has finished asks whether to cancel, answered No. False when the game never starts.
press_start() {
    local question
    for _ in $(seq 20); do
        xdotool mousemove 404 299 click 1
        for _ in $(seq 20); do
            [ -e "$install/game.out" ] && return 0
            question="$(find_window '^updater$' 0)" || true
            if [ -n "$question" ]; then
                xdotool windowfocus --sync "$question" key Escape
                sleep 0.5
                continue 2
            fi
            sleep 0.1
        done
    done
    [ -e "$install/game.out" ]
}
