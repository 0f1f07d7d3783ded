#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, builds (Release) and runs the client; it starts the bundled map service itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/fetch-map-data.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target mapclient mapserver

# The service's request log shows on this terminal through the client.
exec "$build/app/mapclient" "$@"
