# The demo's site, shared by scripts/demo and the window's end-to-end test: installations at
# revisions 1233 to 1236, a patch set made and signed by mkpatch with a key pair of its own,
# nginx serving it on a free port of 127.0.0.1, and an installation at 1233 with the updater,
# its skin, its configuration and the publisher's public key.
# Source it, then call: demo_site WORK BIN REPO. Sets port, install and nginx_pid (the caller
# stops nginx).

# The demo game: says how it was started and what it finds installed.
demo_game() { # path
    cat > "$1" <<'GAME'
#!/bin/sh
here="$(cd "$(dirname "$0")/.." && pwd)"
{ echo "demo game: $*"; echo "demo game: installed revision $(cat "$here/updater.revision.txt")"; } > "$here/game.tmp"
mv "$here/game.tmp" "$here/game.out"
GAME
    chmod +x "$1"
}

# An installation at a revision: package contents as folders, made into packages.
demo_tree() { # work bin revision
    local work="$1" bin="$2" revision="$3"
    local dir="$work/trees/$revision" packages="$work/packages/$revision"
    mkdir -p "$dir/release" "$dir/data" "$dir/vx" "$packages/dictionary" "$packages/xml"
    echo "Veltrane, revision $revision" > "$dir/readme.txt"
    demo_game "$dir/release/vx.exe"
    printf 'apple\nbread\n' > "$packages/dictionary/words.txt"
    echo '<ui version="1"/>' > "$packages/xml/ui.xml"
    if [ "$revision" -ge 1234 ]; then
        printf 'apple\nbread\ncastle\n' > "$packages/dictionary/words.txt"
        echo "dragon" > "$packages/dictionary/new-words.txt"
        echo "new in 1234" > "$dir/data/news.txt"
    fi
    if [ "$revision" -ge 1235 ]; then
        head -c 400000 /dev/urandom > "$dir/data/music.bin"
        echo '<ui version="2"/>' > "$packages/xml/ui.xml"
    fi
    if [ "$revision" -ge 1236 ]; then
        echo "announced ahead" > "$dir/data/soon.txt"
    fi
    "$bin/vrk" create "$dir/vx/dictionary.vrk" "$packages/dictionary"
    "$bin/vrk" create "$dir/vx/xml.vrk" "$packages/xml"
}

# nginx on a free port of 127.0.0.1, in the foreground of its own process (paths quoted: the
# work folder may have spaces).
demo_nginx() { # work
    local work="$1" user=""
    port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    mkdir -p "$work/nginx/temp"
    [ "$(id -u)" != 0 ] || user="user root;"
    cat > "$work/nginx/nginx.conf" <<CONF
$user
daemon off;
master_process off;
pid "$work/nginx/nginx.pid";
error_log "$work/nginx/error.log";
events { worker_connections 64; }
http {
    access_log "$work/nginx/access.log";
    default_type application/octet-stream;
    types { text/html html; }
    client_body_temp_path "$work/nginx/temp/body";
    proxy_temp_path "$work/nginx/temp/proxy";
    fastcgi_temp_path "$work/nginx/temp/fastcgi";
    uwsgi_temp_path "$work/nginx/temp/uwsgi";
    scgi_temp_path "$work/nginx/temp/scgi";
    server { listen 127.0.0.1:$port; root "$work/root"; }
}
CONF
    /usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
        </dev/null >/dev/null 2>&1 &
    nginx_pid=$!
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/live/revisions_v2.txt" && return 0
        sleep 0.1
    done
    echo "nginx did not start: $(cat "$work/nginx/error.log" 2>/dev/null)" >&2
    return 1
}

# The user's own folders (settings store, lock and the web engine's runtime files) inside
# the work folder, so that a run leaves nothing behind.
demo_user_folders() { # work
    export XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/run"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

demo_site() { # work bin repo
    local work="$1" bin="$2" repo="$3" revision
    for revision in 1233 1234 1235 1236; do demo_tree "$work" "$bin" "$revision"; done
    local server="$work/root/live" t="$work/trees"
    "$bin/mkpatch" keygen --out "$work/keys"
    local sign=(--sign "$work/keys/publisher.key")
    "$bin/mkpatch" revision --old "$t/1233" --new "$t/1234" --revision 1234 --out "$server" \
        "${sign[@]}"
    "$bin/mkpatch" revision --old "$t/1234" --new "$t/1235" --revision 1235 --out "$server" \
        --volume-size 100000 "${sign[@]}"
    "$bin/mkpatch" revision --old "$t/1235" --new "$t/1236" --revision 1236 --out "$server" \
        --prepare "${sign[@]}"
    "$bin/mkpatch" packages --tree "$t/1235" --revision 1235 --out "$server" "${sign[@]}"
    cp "$repo/skin/notice.html" "$work/root/notice.html"
    demo_nginx "$work"

    install="$work/installation"
    cp -r "$t/1233" "$install"
    cp "$bin/updater" "$bin/updater.skin.html" "$bin/register-url-handler" \
        "$work/keys/updater.publisher.pub" "$install/"
    # The web processes' extension (a sanitized build has none).
    [ ! -d "$bin/web-process" ] || cp -r "$bin/web-process" "$install/"
    sed -e "s|@REVISIONS@|http://127.0.0.1:$port/live/|" \
        -e "s|@NOTICE@|http://127.0.0.1:$port/notice.html|" \
        "$repo/skin/demo.config.xml" > "$install/updater.config.xml"
    echo -n 1233 > "$install/updater.revision.txt"
}
