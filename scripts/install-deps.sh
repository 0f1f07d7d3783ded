#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running need on Debian 12; with --package, what making the Debian
# package needs too; with --test, what the tests need besides.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libcurl4-openssl-dev libpng-dev zlib1g-dev
    libmicrohttpd-dev fonts-dejavu-core ca-certificates
)
# The start-up benchmark, built with the tests (BUILD_TESTING), watches the window's damage.
packages+=(libxdamage-dev)
# The Debian package is made and checked by scripts/package.sh and by a test.
if [[ "${1:-}" == "--test" || "${1:-}" == "--package" ]]; then
    packages+=(dpkg-dev file lintian)
fi
if [[ "${1:-}" == "--test" ]]; then
    packages+=(tinyproxy nginx xvfb xauth xdotool x11-utils imagemagick locales-all procps
        clang libclang-rt-14-dev libsixel-examples)
    packages+=(desktop-file-utils appstream mandoc groff-base man-db
               python3 python3-pyatspi at-spi2-core dbus dbus-x11)
    # Other programs read the points files the client writes; pytrainer ships the GPX 1.1
    # schema that xmllint checks them against.
    packages+=(gpsbabel gdal-bin libxml2-utils pytrainer)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
# npm fetches the map data; a Node.js install from elsewhere may already bring it.
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
