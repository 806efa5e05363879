#!/usr/bin/env bash
# Builds the panel databases of Tools > DB Conversion > All Databases with two builds of the program, at
# every size of the database build bench, each under the same fixed clock, and compares every file
# (CPU images and loop tables) byte for byte: a change meant only to make the build faster must leave
# every byte as it was.
#
#   scripts/compare-panel-files.sh BEFORE AFTER [cabinets:rules ...]
#
# BEFORE and AFTER are each a database build bench (qor_database_build_bench) of one build, e.g. a copy
# of build/release/bench/paneldb/qor_database_build_bench kept before the change and the one built after
# it, or a folder of the files such a bench kept (QOR_BENCH_KEEP_FILES=DIR), to build the old side only
# once. The sizes default to the bench's own. Exits 0 when every file of every size is the same, 1 when a
# file differs or is missing on one side, 2 when a build failed.
set -uo pipefail
before="${1:?usage: compare-panel-files.sh BEFORE AFTER [cabinets:rules ...]}"
after="${2:?usage: compare-panel-files.sh BEFORE AFTER [cabinets:rules ...]}"
shift 2
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(16:1000 32:1000 64:1000 32:5000 64:10000)
out="$(mktemp -d "${TMPDIR:-/tmp}/qor-panel-files.XXXXXX")"
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" QOR_BENCH_FILES_ONLY=1

# The files of one side: the folder given, or those its bench keeps (an older bench without
# QOR_BENCH_FILES_ONLY runs its timing too, and exits 1 when a bound broke: only 2 is a failed build).
files_of() {
  local side="$1" given="$2"
  if [ -d "$given" ]; then
    echo "$given"
    return
  fi
  QOR_BENCH_KEEP_FILES="$out/$side" "$given" "${sizes[@]}" >"$out/$side.log" 2>&1
  if [ $? -ge 2 ] || [ ! -d "$out/$side" ]; then
    echo "the $side build failed:" >&2
    grep -v propagateSizeHints "$out/$side.log" | tail -20 >&2
    exit 2
  fi
  echo "$out/$side"
}
before_files="$(files_of before "$before")" || exit 2
after_files="$(files_of after "$after")" || exit 2

status=0
for size in "${sizes[@]}"; do
  cabinets="${size%%:*}" rules="${size##*:}"
  name="C${cabinets}R$((rules / 100))"
  if [ ! -d "$before_files/$name" ] || [ ! -d "$after_files/$name" ]; then
    echo "$name: no files on one side"
    status=1
    continue
  fi
  files=$(find "$after_files/$name" -type f | wc -l)
  bytes=$(du -sb "$after_files/$name" | cut -f1)
  if diff -r -q "$before_files/$name" "$after_files/$name" >"$out/diff.txt" 2>&1; then
    echo "$name: $files files, $bytes bytes, every one the same"
  else
    echo "$name: DIFFERENT"
    head -20 "$out/diff.txt"
    status=1
  fi
done
exit "$status"
