#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshot.png: the client started as its desktop entry starts it, handed a
# GPX file as a file manager hands one over, showing a real map from the bundled map
# service with the file's points, on a virtual X display.
# Needs Xvfb, xdotool and ImageMagick (install-deps.sh --test) and the map data.
# Usage: scripts/screenshot.sh [BUILD_DIR]    (default: build-release, built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Absolute, since the client runs from a folder of its own.
build=$(realpath -m "${1:-$root/build-release}")
out="$root/docs/screenshot.png"
# Where the window's buttons are, in its client area.
map_query=(224 172)
outside_map=(600 500)
wait_limit=60

bash "$root/scripts/fetch-map-data.sh" >/dev/null
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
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

cat >"$work/trip.gpx" <<'GPX'
<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="screenshot" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="47.995439" lon="19.840025"><name>Kekesteto</name><desc>highest summit</desc></wpt>
  <wpt lat="47.781535" lon="19.209529"><name>Vac</name><desc>river port</desc></wpt>
  <wpt lat="47.246775" lon="20.490224"><name>Szolnok</name><desc>bridge</desc></wpt>
  <trk><name>a track the client does not keep</name></trk>
</gpx>
GPX

# The desktop entry's command, its file code standing for the GPX file; the build's
# programs come first on the path, as the installed ones would.
desktop="$root/dist/io.github.mapclient.MapClient.desktop"
read -r -a command <<<"$(sed -n 's/^Exec=//p' "$desktop")"
for i in "${!command[@]}"; do
    [[ "${command[i]}" == %F ]] && command[i]="$work/trip.gpx"
done
mkdir -p "$work/home" "$work/cache"
(cd "$work/home" && exec env QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CACHE_HOME="$work/cache" \
    PATH="$build/app:$PATH" "${command[@]}" 2>"$work/client.log") &
client=$!
pids+=($client)
window_of_client() {
    window=$(xdotool search --onlyvisible --pid "$client" --name '^Form1$' 2>/dev/null | head -n1)
    [[ -n "$window" ]]
}
wait_until "the window" window_of_client
# The one-line summary of the opened file: read, then closed as a user does.
summary_box() {
    box=$(xdotool search --onlyvisible --pid "$client" 2>/dev/null | grep -vx "$window" | head -n1)
    [[ -n "$box" ]]
}
wait_until "the summary of the opened file" summary_box
xdotool windowfocus --sync "$box" key Return
sleep 0.5

click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}

# The query has ended when the service has served the image and the client has
# written all of it to map.png.
picture="$work/cache/mapclient/map.png"
image_requests() {
    grep -c 'GET /[^ ]*\.png' "$work/client.log" || true
}
map_shown() {
    [[ "$(image_requests)" -ge 1 && -s "$picture" ]] &&
        [[ "$(stat -c %s "$picture")" == "$(sleep 0.5; stat -c %s "$picture")" ]]
}
click "${map_query[@]}"
wait_until "the map" map_shown
xdotool mousemove --window "$window" "${outside_map[@]}"
sleep 1

mkdir -p "$(dirname "$out")"
import -window "$window" -strip "png:$out"
echo "wrote $out ($(identify -format '%wx%h' "$out"))"
