#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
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

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, then a short
# run of every fuzz target.
bash "$root/scripts/test-sanitizers.sh" "$root/build-asan"
bash "$root/scripts/fuzz.sh" 5
