# A virtual display of its own for a test: Xvfb picks a free display number and tells it.
# Source it, then call: start_virtual_display WORK. Sets DISPLAY and xvfb_pid.
start_virtual_display() { # work
    local file="$1/display-number"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    [ -s "$file" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(tr -d '\n' < "$file")"
}

# Prints the id of the first visible window whose name matches NAME (a regular expression),
# waiting up to SECONDS for one. A window that goes away while xdotool walks the tree makes
# it fail with BadWindow (the web views make and drop windows of their own), so each try
# that fails is simply repeated.
find_window() { # name seconds
    local id tries=$(($2 * 10 + 1))
    for _ in $(seq "$tries"); do
        id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)" || true
        [ -z "$id" ] || { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
