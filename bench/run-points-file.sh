#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds in Release and reads points files near the 64 MiB limit in each costly shape, in the
# background as the window does: time, peak memory and the event loop's longest stall, beside
# a file of twenty points read in the same run.
# Usage: bench/run-points-file.sh [MIB]   (default 63)
# The build folder is build-bench, or MAPCLIENT_BENCH_BUILD when set.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MAPCLIENT_BENCH_BUILD:-$repo_root/build-bench}"

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DMAPCLIENT_WERROR=OFF &&
       cmake --build "$build_dir" --target bench_points_file -j2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-points-file.sh: the build failed" >&2
    exit 1
fi
"$build_dir/bench/points_file/bench_points_file" "$@"
