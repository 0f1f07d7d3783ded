#!/usr/bin/env bash
# Installs, builds (Release) and runs the client against the bundled map service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/fetch-map-data.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target mapclient mapserver

# The service's request log goes to this script's standard error.
listening=$(mktemp)
"$build/server/mapserver" --port 0 --data "$root/data" >"$listening" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$listening"' EXIT

port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$listening")
    [[ -n "$port" ]] && break
    kill -0 "$server" 2>/dev/null || exit 1
    sleep 0.1
done
[[ -n "$port" ]] || { echo "the map service did not start" >&2; exit 1; }

echo "map service on http://127.0.0.1:$port; its requests are logged below"
"$build/app/mapclient" --server "http://127.0.0.1:$port" "$@"
