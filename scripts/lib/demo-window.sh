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
