#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the command given with FULL_DISK_DIR naming a small tmpfs of its own, mounted in a user
# and mount namespace, so a test can fill a file system without touching the machine's.
# Exit status 77 (skipped) where such namespaces or the mount are not allowed.
unshare -rm true 2>/dev/null || { echo "SKIP: no user and mount namespaces here"; exit 77; }
dir=$(mktemp -d) || exit 77
unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs "$0" || { echo "SKIP: cannot mount a tmpfs"; exit 77; }
FULL_DISK_DIR="$0" exec "$@"' "$dir" "$@"
status=$?
rmdir "$dir"
exit $status
