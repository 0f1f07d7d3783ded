#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the map service and its benchmark in Release and prints one run's figures:
# start-up time, image request times from world to street scale beside a blank
# PNG encode of the same size, and resident memory.
# Usage: bench/server/run.sh [BUILD_DIR]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${1:-$repo_root/build-bench-server}"

"$repo_root/scripts/fetch-map-data.sh" >/dev/null
cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j2 --target mapserver mapserver_bench >/dev/null
"$build_dir/bench/server/mapserver_bench" "$build_dir/server/mapserver" \
    --data "$build_dir/share/mapserver"
