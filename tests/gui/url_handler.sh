#!/usr/bin/env bash
# A link on the game's web page: after register-url-handler, the real xdg-open (in its
# generic mode, which honours scheme handlers only with a display) starts this installation's
# updater, whose path has a space, with the link's key, and the game receives it; after
# --remove nothing is registered.
#   tests/gui/url_handler.sh BIN REPO OUT
set -euo pipefail
bin="$(cd "$1" && pwd)" repo="$(cd "$2" && pwd)" out="$3"
mkdir -p "$out"

work="$(mktemp -d "/tmp/veltrane url.XXXXXX")"
# The user's home has a plain path (the link to the updater lives there).
home="$(mktemp -d /tmp/veltrane-home.XXXXXX)"
nginx_pid="" xvfb_pid=""
cleanup() {
    for pid in "$nginx_pid" "$xvfb_pid"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work" "$home"
}
trap cleanup EXIT
fail() {
    echo "url test: $*" >&2
    [ -z "${DISPLAY:-}" ] || import -window root "$out/failed.png" 2>/dev/null || true
    exit 1
}

source "$repo/scripts/lib/demo-site.sh"
source "$repo/scripts/lib/virtual-display.sh"
demo_site "$work" "$bin" "$repo" >/dev/null
# No one to press Start: the game starts by itself once the update is complete.
printf '\r\n<Option DirectlyRun="1" WindowMode="0" />' > "$install/updater.option.xml"
start_virtual_display "$work"
demo_user_folders "$work"
export HOME="$home"
unset XDG_DATA_HOME

"$install/register-url-handler" > "$out/register.log" || fail "registration failed"
[ "$(xdg-mime query default x-scheme-handler/veltrane)" = veltrane-updater.desktop ] ||
    fail "not the default handler"

# Opens the link and waits for the game to record how it was started.
open_link() { # url
    rm -f "$install/game.out"
    # xdg-open waits for the updater, which ends once it has started the game.
    timeout 120 xdg-open "$1" > "$out/xdg-open.log" 2>&1 || true
    for _ in $(seq 50); do
        [ -e "$install/game.out" ] && break
        sleep 0.1
    done
    head -n 1 "$install/game.out" 2>/dev/null || true
}

got="$(open_link 'veltrane:/abc')"
[ "$got" = "demo game: -SERVICE -WINDOWMODE 0 -UseMiddle -KEY /abc" ] || fail "first link gave: $got"
[ "$(cat "$install/updater.revision.txt")" = 1235 ] || fail "the update did not run"
got="$(open_link 'veltrane:%2Fa%20b%2Bc')"
[ "$got" = "demo game: -SERVICE -WINDOWMODE 0 -UseMiddle -KEY /a b+c" ] ||
    fail "an encoded link gave: $got"

"$install/register-url-handler" --remove >> "$out/register.log" || fail "removal failed"
[ -z "$(xdg-mime query default x-scheme-handler/veltrane)" ] || fail "still the default handler"
[ ! -e "$HOME/.local/share/applications/veltrane-updater.desktop" ] || fail "the entry stayed"
[ ! -e "$HOME/.local/share/veltrane" ] || fail "the link stayed"
got="$(open_link 'veltrane:/abc')"
[ -z "$got" ] || fail "a removed handler still started the game: $got"
echo "url test: passed"
