#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the PNG sizes of the program's icon from its SVG; run after changing the SVG
# and commit the results. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
svg="$here/io.github.mapclient.MapClient.svg"
for size in 48 128; do
    mkdir -p "$here/${size}x${size}"
    rsvg-convert --width "$size" --height "$size" --output \
        "$here/${size}x${size}/io.github.mapclient.MapClient.png" "$svg"
done
