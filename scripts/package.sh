#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package: a Release build with Debian's hardening flags, installed under
# /usr, made by CPack and checked with lintian (errors fail the script).
# Usage: scripts/package.sh [OUTPUT_DIR]   (default: build-deb); prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-deb"
out=$(realpath -m "${1:-$build}")

bash "$root/scripts/install-deps.sh" --package
bash "$root/scripts/fetch-map-data.sh" >/dev/null

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DMAPSERVER_DATA_DIR=/usr/share/mapserver \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --target mapclient mapserver

mkdir -p "$out"
rm -f "$out"/mapclient_*.deb
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
package=$(ls "$out"/mapclient_*.deb)
lintian --fail-on error "$package" >&2
echo "$package"
