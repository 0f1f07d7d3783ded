#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the soak benchmark and the bundled map service in Release and runs the soak:
# navigation queries through the real window, with memory, descriptors and the time from
# each gesture to its new picture on screen beside the service's own time for its requests.
# Usage: bench/run-soak.sh [QUERIES]   (default 1000)
# The build folder is build-bench, or MAPCLIENT_BENCH_BUILD when set.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MAPCLIENT_BENCH_BUILD:-$repo_root/build-bench}"
queries="${1:-1000}"

log="$(mktemp)"
runtime_dir="$(mktemp -d)"
trap 'rm -rf "$log" "$runtime_dir"' EXIT

if ! { cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DMAPCLIENT_WERROR=OFF &&
       cmake --build "$build_dir" --target bench_soak -j2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-soak.sh: the build failed" >&2
    exit 1
fi
# Without the service or its data the benchmark says so and uses a scripted stand-in. The
# data comes first: building the service prepares the map from it.
if [[ ! -f "$repo_root/data/countries-10m.json" ]]; then
    bash "$repo_root/scripts/fetch-map-data.sh" >"$log" 2>&1 ||
        echo "run-soak.sh: the map data could not be installed" >&2
fi
cmake --build "$build_dir" --target mapserver -j2 >"$log" 2>&1 ||
    echo "run-soak.sh: the bundled map service did not build" >&2

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES='qt.qpa.*=false'
export XDG_RUNTIME_DIR="$runtime_dir"
"$build_dir/bench/soak/bench_soak" "$queries"
