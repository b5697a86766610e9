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
