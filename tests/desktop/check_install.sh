#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build tree into a scratch DESTDIR and checks what a Linux desktop reads from
# it: programs, desktop entry, icons, AppStream metadata and manual pages.
# Usage: check_install.sh BUILD_DIR SCRATCH_DIR PREPARED_MAP_DIR
# Exit 77 (skipped) when everything else passed but a validator is not installed, and when
# the map is not prepared (its data not fetched): then only the install's refusal, naming
# the fetch step, is checked.
set -uo pipefail

build=$1
scratch=$2
map_data=$3
app_id=io.github.mapclient.MapClient
prefix=/usr
failures=0
missing=()

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

pass() {
    echo "ok:   $*"
}

have() {
    command -v "$1" >/dev/null || { missing+=("$1"); return 1; }
}

# Width and height from a PNG's IHDR chunk (big-endian, bytes 16..23).
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}

# The long options a program's --help lists.
help_options() {
    "$1" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u
}

# A manual page as plain text, overstrikes removed and hyphens made plain.
man_text() {
    MANWIDTH=100 man -l "$1" 2>/dev/null | sed 's/.\x08//g; s/\xe2\x80\x90/-/g'
}

rm -rf "$scratch"
mkdir -p "$scratch"
if [[ ! -f "$map_data/world.mapdata" ]]; then
    if DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >"$scratch.log" 2>&1; then
        echo "FAIL: cmake --install succeeded without the map data in $map_data"
        exit 1
    fi
    if ! grep -q "The map data is missing: " "$scratch.log" ||
        ! grep -q "scripts/fetch-map-data.sh" "$scratch.log"; then
        cat "$scratch.log"
        echo "FAIL: the failed install does not name the missing data and the fetch step"
        exit 1
    fi
    pass "without the map data the install stops and names scripts/fetch-map-data.sh"
    echo "SKIP: the map is not prepared in $map_data (scripts/fetch-map-data.sh, then build)"
    exit 77
fi
if ! DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >"$scratch.log" 2>&1; then
    cat "$scratch.log"
    echo "FAIL: cmake --install"
    exit 1
fi
root="$scratch$prefix"
share="$root/share"
desktop="$share/applications/$app_id.desktop"
metainfo="$share/metainfo/$app_id.metainfo.xml"

# Programs
for program in mapclient mapserver; do
    if [[ -x "$root/bin/$program" ]]; then pass "bin/$program"; else fail "bin/$program missing"; fi
done
version=$(QT_QPA_PLATFORM=offscreen "$root/bin/mapclient" --version 2>/dev/null)
[[ "$version" =~ ^mapclient\ [0-9]+\.[0-9]+\.[0-9]+$ ]] &&
    pass "installed mapclient runs: $version" || fail "mapclient --version said: $version"
"$root/bin/mapserver" --help 2>&1 | grep -q -- '--port' &&
    pass "installed mapserver runs" || fail "mapserver --help lists no --port"

# The map data and its licences, where the client hands them to the service it starts
[[ -s "$share/mapserver/world.mapdata" ]] && pass "share/mapserver/world.mapdata" ||
    fail "share/mapserver/world.mapdata missing"
grep -q "GeoNames" "$share/doc/mapclient/copyright" 2>/dev/null &&
    pass "share/doc/mapclient/copyright names the data's sources" ||
    fail "no copyright notice for the map data"
grep -A2 -x "Files: \*" "$share/doc/mapclient/copyright" 2>/dev/null | grep -qx "License: GPL-3+" &&
    pass "share/doc/mapclient/copyright licenses the programs GPL-3+" ||
    fail "the copyright notice gives the programs no GPL-3+ licence"

# Desktop entry
if [[ -f "$desktop" ]]; then
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [[ -x "$root/bin/$exec_program" ]] &&
        pass "Exec=$exec_program is installed" || fail "Exec=$exec_program is not an installed program"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [[ "$icon" == "$app_id" ]] && pass "Icon=$icon" || fail "Icon=$icon, expected $app_id"
    if have desktop-file-validate; then
        if out=$(desktop-file-validate "$desktop" 2>&1) && [[ -z "$out" ]]; then
            pass "desktop-file-validate"
        else
            fail "desktop-file-validate: $out"
        fi
    fi
else
    fail "no desktop entry at share/applications/$app_id.desktop"
fi

# Icons: the drawing, and its renders at their nominal sizes
svg="$share/icons/hicolor/scalable/apps/$app_id.svg"
if [[ -f "$svg" ]] && grep -q '<svg' "$svg"; then pass "scalable icon"; else fail "no scalable SVG icon"; fi
for size in 48 128; do
    png="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    if [[ ! -f "$png" ]]; then
        fail "no ${size}x${size} icon"
    elif [[ "$(png_size "$png")" != "${size}x${size}" ]]; then
        fail "${size}x${size} icon is $(png_size "$png")"
    else
        pass "${size}x${size} icon"
    fi
done

# AppStream metadata
if [[ -f "$metainfo" ]]; then
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" &&
        pass "metainfo launches the installed desktop entry" ||
        fail "metainfo's launchable is not $app_id.desktop"
    for program in mapclient mapserver; do
        grep -q "<binary>$program</binary>" "$metainfo" ||
            fail "metainfo does not provide $program"
    done
    grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" &&
        pass "metainfo's project_license is GPL-3.0-or-later" ||
        fail "metainfo's project_license is not GPL-3.0-or-later"
    if have appstreamcli; then
        if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
            pass "appstreamcli validate --no-net"
        else
            fail "appstreamcli validate: $out"
        fi
        if out=$(appstreamcli validate-tree --no-net "$root" 2>&1); then
            pass "appstreamcli validate-tree --no-net"
        else
            fail "appstreamcli validate-tree: $out"
        fi
    fi
else
    fail "no AppStream metadata at share/metainfo/$app_id.metainfo.xml"
fi

# Manual pages: well-formed, and each documents every option its program lists
for program in mapclient mapserver; do
    page="$share/man/man1/$program.1"
    if [[ ! -f "$page" ]]; then
        fail "no manual page for $program"
        continue
    fi
    if have groff; then
        if out=$(groff -man -ww -z "$page" 2>&1) && [[ -z "$out" ]]; then
            pass "groff -man -ww on $program.1"
        else
            fail "groff on $program.1: $out"
        fi
    fi
    if have mandoc; then
        if out=$(mandoc -T lint -W warning "$page" 2>&1) && [[ -z "$out" ]]; then
            pass "mandoc -T lint on $program.1"
        else
            fail "mandoc on $program.1: $out"
        fi
    fi
    if have man; then
        text=$(man_text "$page")
        grep -q "^NAME" <<<"$text" && grep -q "^ *$program - " <<<"$text" &&
            pass "man -l $program.1 shows its NAME" || fail "man -l $program.1 has no NAME line"
        while read -r option; do
            [[ -z "$option" ]] && continue
            grep -q -- "$option" <<<"$text" || fail "$program.1 does not document $option"
        done < <(QT_QPA_PLATFORM=offscreen help_options "$root/bin/$program")
    fi
done

echo "$failures failures"
if ((failures)); then
    exit 1
fi
if ((${#missing[@]})); then
    echo "SKIP: validators not installed: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" \
         "(bash scripts/install-deps.sh --test installs them)"
    exit 77
fi
