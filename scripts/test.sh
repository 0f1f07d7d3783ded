#!/usr/bin/env bash
# Installs, builds (warnings are errors) and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"

bash "$root/scripts/install-deps.sh" --test
bash "$root/scripts/fetch-map-data.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMAPCLIENT_WERROR=ON >/dev/null
cmake --build "$build" -j2
cd "$build"
ctest --output-on-failure -j2 --timeout 600
