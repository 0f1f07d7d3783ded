#!/usr/bin/env bash
# Makes docs/screenshot.png: the client's window showing a real map from the bundled map
# service with the sample points imported, on a virtual X display.
# Needs Xvfb, xdotool and ImageMagick (install-deps.sh --test) and the map data.
# Usage: scripts/screenshot.sh [BUILD_DIR]    (default: build-release, built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
out="$root/docs/screenshot.png"
# Where the window's buttons are, in its client area.
map_query=(224 172)
import_points=(477 172)
outside_map=(600 500)
wait_limit=60

bash "$root/scripts/fetch-map-data.sh" >/dev/null
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target mapclient mapserver

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits until "$@" succeeds, at most wait_limit seconds.
wait_until() {
    local what=$1
    shift
    for ((tick = 0; tick < wait_limit * 10; tick++)); do
        "$@" && return 0
        sleep 0.1
    done
    echo "screenshot: timed out waiting for $what" >&2
    exit 1
}

# Xvfb picks a free display itself and names it once it accepts clients. Without
# -noreset it resets whenever its last client leaves (here each xdotool call while the
# window starts) and drops a client connecting meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_until "Xvfb" grep -q '[0-9]' "$work/display"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

"$build/server/mapserver" --port 0 --data "$root/data" >"$work/server.out" 2>"$work/server.log" &
pids+=($!)
wait_until "the map service" grep -q '^listening on ' "$work/server.out"
port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$work/server.out")

(cd "$work" && exec env QT_QPA_PLATFORM=xcb "$build/app/mapclient" \
    --server "http://127.0.0.1:$port") &
client=$!
pids+=($client)
window_of_client() {
    window=$(xdotool search --onlyvisible --pid "$client" 2>/dev/null | head -n1)
    [[ -n "$window" ]]
}
wait_until "the window" window_of_client

click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}

# The query has ended when the service has served the image and the client has
# written all of it to map.png.
image_requests() {
    grep -c 'GET /[^ ]*\.png' "$work/server.log" || true
}
map_shown() {
    [[ "$(image_requests)" -ge 1 && -s "$work/map.png" ]] &&
        [[ "$(stat -c %s "$work/map.png")" == "$(sleep 0.5; stat -c %s "$work/map.png")" ]]
}
click "${map_query[@]}"
wait_until "the map" map_shown
click "${import_points[@]}"
xdotool mousemove --window "$window" "${outside_map[@]}"
sleep 1

mkdir -p "$(dirname "$out")"
import -window "$window" -strip "png:$out"
echo "wrote $out ($(identify -format '%wx%h' "$out"))"
