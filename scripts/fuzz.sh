#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang and runs each for the given seconds (default 60).
# Inputs the fuzzer finds go to the build folder; the seeds in fuzz/corpus stay as they are.
# Exits non-zero when any target crashes; the crashing input is kept under <build>/fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
targets=(number_text page_values points_stream png_loader gpx_file geojson_file csv_file points_text_file)

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds-per-target] [build-folder]" >&2
    exit 2
fi

# -O1 keeps the fuzzer fast without dropping the project's assertions.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-O1 -DMAPCLIENT_WERROR=ON -DMAPCLIENT_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

# The PNG target rewrites a scratch file for every input: keep it in memory where possible.
scratch=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm

failed=()
for target in "${targets[@]}"; do
    work="$build/fuzz/corpus/$target"
    artifacts="$build/fuzz/artifacts"
    log="$build/fuzz/$target.log"
    mkdir -p "$work" "$artifacts"
    options=(-max_total_time="$seconds" -timeout=60 -print_final_stats=1
             -artifact_prefix="$artifacts/$target-")
    [[ -f "$root/fuzz/$target.dict" ]] && options+=(-dict="$root/fuzz/$target.dict")

    start=$SECONDS
    status=0
    TMPDIR="$scratch" "$build/fuzz/fuzz_$target" "${options[@]}" "$work" "$root/fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    elapsed=$((SECONDS - start))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if ((status == 0)); then
        echo "fuzz $target: ${runs:-?} executions in ${elapsed} s, no crash"
    else
        echo "fuzz $target: FAILED after ${runs:-?} executions in ${elapsed} s (exit $status); log: $log"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$log" |
            head -n 20 || true
        failed+=("$target")
    fi
done

echo "fuzz targets without a crash: $((${#targets[@]} - ${#failed[@]})) of ${#targets[@]}"
if ((${#failed[@]})); then
    echo "fuzz targets that crashed: ${failed[*]}" >&2
    exit 1
fi
