#!/usr/bin/env bash
# Runs every test of one build preset (release, asan, asan-gui, debug).
#
# The tests create thousands of small projects and commit to them constantly, and every commit flushes to
# disk: on a disk those flushes are most of the tests' time and system CPU (one access-control suite takes
# 64 s on ext4 and 3.6 s in memory). A memory file system answers the same calls at once, so the temporary
# directories go there when one has room. The code under test makes exactly the same calls either way; set
# QOR_TEST_TMPDIR to choose another place.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?usage: run-tests.sh PRESET}"

tmp_parent="${QOR_TEST_TMPDIR:-}"
if [ -z "$tmp_parent" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  # A whole run keeps well under 100 MB there at once; demand far more so a small /dev/shm is left alone.
  avail_kb=$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')
  if [ "${avail_kb:-0}" -ge $((1024 * 1024)) ]; then
    tmp_parent=/dev/shm
  fi
fi
if [ -n "$tmp_parent" ]; then
  export TMPDIR
  TMPDIR="$(mktemp -d "$tmp_parent/qor-tests.XXXXXX")"
  # Passable to other users, as /tmp is: one test reaches a socket in it as another user.
  chmod 0711 "$TMPDIR"
  trap 'rm -rf "$TMPDIR"' EXIT
fi

# Most tests start from a generated installation, and each runs in a process of its own: the first
# process to generate one leaves a copy here for the others of this run (the test support keys it by the
# tables' layouts and the data files' bytes). Removed with the run.
export QOR_TEST_INSTALL_CACHE
QOR_TEST_INSTALL_CACHE="$(mktemp -d "${TMPDIR:-/tmp}/qor-installations.XXXXXX")"
trap 'rm -rf "$QOR_TEST_INSTALL_CACHE"; [ -z "$tmp_parent" ] || rm -rf "$TMPDIR"' EXIT
ctest --preset "$preset" -j "$(nproc)" --timeout 600
