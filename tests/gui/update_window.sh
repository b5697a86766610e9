#!/usr/bin/env bash
# The real updater in its window on a virtual display, against nginx and a patch set made by
# mkpatch, with the default skin: the window takes the skin's size at the screen's corner,
# the status and the bars move, the update completes (the overall bar full), and a click on
# the main button (Start) starts the game and ends the updater with 0.
#   tests/gui/update_window.sh BIN REPO OUT   (screenshots are left in OUT)
set -euo pipefail
bin="$(cd "$1" && pwd)" repo="$(cd "$2" && pwd)" out="$3"
mkdir -p "$out"

source "$repo/scripts/lib/demo-window.sh"
work="$(mktemp -d /tmp/veltrane-gui.XXXXXX)"
trap demo_window_cleanup EXIT
fail() { echo "window test: $*" >&2; [ ! -e "$work/updater.log" ] || cat "$work/updater.log" >&2; exit 1; }

# The status line of the default skin (skin/updater.skin.html).
status_area=320x18+16+206

area() { convert "$1" -crop "$2" +repage rgb:- | md5sum; }
shot() { import -window root "$1"; }

demo_window "$work" "$bin" "$repo" /gui-key || fail "no window appeared"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "0,0,480,360" ] || fail "window at $X,$Y size ${WIDTH}x$HEIGHT"

# The start: the overall bar is empty (the worker waits before it asks the server).
sleep 0.5
shot "$out/window-start.png"
! overall_bar_full "$out/window-start.png" || fail "the bar starts full"

# The update runs to its end: the overall bar full and the installation at 1235.
wait_for_update "$out/window-complete.png" bar || fail "the update did not complete"
# The whole face is drawn, also where nothing changed since the window showed.
[ "$(convert "$out/window-complete.png" -format '%[pixel:p{470,350}]' info:)" = "srgb(27,34,48)" ] ||
    fail "the skin's background is not drawn"
[ "$(area "$out/window-start.png" $status_area)" != "$(area "$out/window-complete.png" $status_area)" ] ||
    fail "the status line never changed"

# Past their first frames, the program and its web processes hold none of the GL code they
# ran only to start.
gl_code_kib() { # pid
    awk '/^[0-9a-f]+-[0-9a-f]+ / { code = ($2 == "r-xp" && ($6 ~ /libLLVM|_dri\.so|libgallium/)) }
         code && /^Rss:/ { kib += $2 } END { print kib + 0 }' /proc/"$1"/smaps
}
for pid in "$updater_pid" $(cat /proc/"$updater_pid"/task/*/children); do
    grep -qE 'updater|WebKitWebProcess' /proc/"$pid"/cmdline || continue
    [ "$(gl_code_kib "$pid")" = 0 ] ||
        fail "$(tr '\0' ' ' < /proc/"$pid"/cmdline) holds $(gl_code_kib "$pid") KiB of GL code"
done

# The main button reads Start once the worker has finished.
sleep 1
press_start || fail "the main button did not start the game"
status=0
wait "$updater_pid" || status=$?
updater_pid=""
[ "$status" = 0 ] || fail "the updater ended with $status"
grep -q "demo game: -SERVICE -WINDOWMODE 0 -UseMiddle -KEY /gui-key" "$install/game.out" ||
    fail "the game was started with: $(cat "$install/game.out")"
echo "window test: passed (screenshots in $out)"
