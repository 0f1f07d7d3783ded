#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds every target with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# whole test suite on that build. Usage: test-sanitizers.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMAPCLIENT_WERROR=ON \
    -DMAPCLIENT_SANITIZE=ON >/dev/null
cmake --build "$build" -j2

# Any finding ends the test at once, so ctest reports it as a failure.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
# Leaks are suppressed only inside system libraries, never in the project's own code.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
ctest --output-on-failure -j2 --timeout 600
