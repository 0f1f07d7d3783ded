#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the client and a minimal Qt widget program in Release and compares their start-up
# time and idle memory on a virtual X display (Xvfb).
# Usage: bench/run-startup.sh [RUNS [CLIENT]]   (default 10 runs, this build's client)
# The build folder is build-bench, or MAPCLIENT_BENCH_BUILD when set. Everything runs on two
# processors (MAPCLIENT_BENCH_CPUS, a taskset list, default 0,1), the machine the goals are for.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MAPCLIENT_BENCH_BUILD:-$repo_root/build-bench}"
runs="${1:-10}"
client=("${@:2}")
cpus="${MAPCLIENT_BENCH_CPUS:-0,1}"

missing=()
for package in xvfb xauth libx11-dev libxdamage-dev; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

log="$(mktemp)"
runtime_dir="$(mktemp -d)"
trap 'rm -rf "$log" "$runtime_dir"' EXIT

if ! { cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DMAPCLIENT_WERROR=OFF &&
       cmake --build "$build_dir" --target bench_startup mapserver -j2; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-startup.sh: the build failed" >&2
    exit 1
fi

export XDG_RUNTIME_DIR="$runtime_dir"
export QT_LOGGING_RULES='qt.qpa.*=false'
taskset -c "$cpus" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    "$build_dir/bench/startup/bench_startup" "$runs" "${client[@]}"
