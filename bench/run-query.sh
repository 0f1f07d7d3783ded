#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the map query benchmarks in Release and prints their figures.
# Usage: bench/run-query.sh [CYCLES [ROUNDS]]
#   CYCLES  timed query cycles of the window and of the bare client (default 200)
#   ROUNDS  rounds of the event-loop stall scenarios, during slow queries and while a large
#           page fills the page memo (default 3)
# The build folder is build-bench, or MAPCLIENT_BENCH_BUILD when set.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MAPCLIENT_BENCH_BUILD:-$repo_root/build-bench}"
cycles="${1:-200}"
rounds="${2:-3}"

log="$(mktemp)"
runtime_dir="$(mktemp -d)"
trap 'rm -rf "$log" "$runtime_dir"' EXIT

# Warnings are not errors here: GCC's extra diagnostics at -O3 are the Debug build's business.
if ! { cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DMAPCLIENT_WERROR=OFF &&
       cmake --build "$build_dir" --target bench_query_cycle bench_query_stall \
         bench_page_memo_stall -j2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-query.sh: the build failed" >&2
    exit 1
fi

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES='qt.qpa.*=false'
export XDG_RUNTIME_DIR="$runtime_dir"

# Other work on the machine shows up in every figure; the idle-window stall measures it.
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo
"$build_dir/bench/query/bench_query_cycle" "$cycles"
echo
# The offscreen platform's complaint about window size hints is of no interest here.
"$build_dir/bench/query/bench_query_stall" "$rounds" 2> >(grep -v 'propagateSizeHints' >&2)
echo
"$build_dir/bench/query/bench_page_memo_stall" "$rounds" 2> >(grep -v 'propagateSizeHints' >&2)
