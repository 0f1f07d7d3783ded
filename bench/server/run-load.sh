#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the map service and the load benchmark in Release, starts two instances
# behind nginx (scripts/serve-many.sh) and prints throughput and p50/p99 answer
# times at 1, 2, 4 and 16 clients, straight to the first instance and through the
# cache, with that instance's peak resident memory; then 1, 4, 16 and 64 clients
# through nginx asking for new pictures only, with their share of 503 and 502;
# last, an ordinary client's share of answers and p50/p99 beside 8 heavy
# addresses looping large pictures, against the same client alone.
# Usage: bench/server/run-load.sh [BUILD_DIR]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:-$repo_root/build-bench-server}"

"$repo_root/scripts/fetch-map-data.sh" >/dev/null
cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j2 --target mapserver mapserver_load_bench >/dev/null

out=$(mktemp)
bash "$repo_root/scripts/serve-many.sh" --instances 2 --port 0 --mapserver "$build_dir/server/mapserver" \
    --data "$build_dir/share/mapserver" >"$out" 2>/dev/null &
many=$!
trap 'kill -TERM "$many" 2>/dev/null; wait "$many" 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 600); do
    grep -q '^nginx access log' "$out" && break
    kill -0 "$many" 2>/dev/null || { echo "serve-many.sh did not start" >&2; exit 1; }
    sleep 0.1
done
cache=$(sed -n 's/^serving on //p' "$out")
read -r direct pid < <(sed -n 's/^instance \([^ ]*\) pid \([0-9]*\)$/\1 \2/p' "$out" | head -1)
"$build_dir/bench/server/mapserver_load_bench" "$direct" "$cache" "$pid"
