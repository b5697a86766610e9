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

# Places in the default skin (skin/updater.skin.html): the right end of the overall bar, the
# status line and the main button.
bar_x=335 bar_y=237 full="srgb(63,185,80)"
status_area=448x18+16+206 button_x=404 button_y=299

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
area() { convert "$1" -crop "$2" +repage rgb:- | md5sum; }
shot() { import -window root "$1"; }

demo_window "$work" "$bin" "$repo" /gui-key || fail "no window appeared"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X,$Y,$WIDTH,$HEIGHT" = "0,0,480,360" ] || fail "window at $X,$Y size ${WIDTH}x$HEIGHT"

# The start: the overall bar is empty (the worker waits before it asks the server).
sleep 0.5
shot "$out/window-start.png"
[ "$(pixel "$out/window-start.png" $bar_x $bar_y)" != "$full" ] || fail "the bar starts full"

# The update runs to its end: the overall bar full and the installation at 1235.
complete=0
for _ in $(seq 120); do
    shot "$out/window-complete.png"
    if [ "$(pixel "$out/window-complete.png" $bar_x $bar_y)" = "$full" ] &&
        [ "$(cat "$install/updater.revision.txt")" = 1235 ]; then
        complete=1
        break
    fi
    sleep 0.5
done
[ "$complete" = 1 ] || fail "the update did not complete"
[ "$(area "$out/window-start.png" $status_area)" != "$(area "$out/window-complete.png" $status_area)" ] ||
    fail "the status line never changed"

# The main button reads Start once the worker has finished; a press before that asks
# whether to cancel, answered No.
sleep 1
for _ in $(seq 20); do
    xdotool mousemove $button_x $button_y click 1
    for _ in $(seq 20); do
        [ -e "$install/game.out" ] && break 2
        question="$(find_window '^updater$' 0)" || true
        if [ -n "$question" ]; then
            xdotool windowfocus --sync "$question" key Escape
            sleep 0.5
            continue 2
        fi
        sleep 0.1
    done
done
[ -e "$install/game.out" ] || fail "the main button did not start the game"
status=0
wait "$updater_pid" || status=$?
updater_pid=""
[ "$status" = 0 ] || fail "the updater ended with $status"
grep -q "demo game: -SERVICE -WINDOWMODE 0 -UseMiddle -KEY /gui-key" "$install/game.out" ||
    fail "the game was started with: $(cat "$install/game.out")"
echo "window test: passed (screenshots in $out)"
