#!/usr/bin/env bash
# The release and sanitizer builds compile each target's sources in batches: cmake/Unity.cmake writes one
# file per batch that includes several .cpp files by their path in the tree, so everything a .cpp declares for itself alone is seen by the files after
# it in the batch. Two kinds of leak compile cleanly and change what the later file does, so this check
# refuses them (a clash of the same signature, type or constant is already a compile error):
#   - a file-local function (in an anonymous namespace, or static) whose name another file of the same batch
#     also gives a file-local function: with other parameters it joins the later file's overload set and may
#     win a call silently;
#   - a macro a .cpp defines and does not undefine before its end.
# Usage: scripts/check-unity.sh [BUILD_DIR...]   (default: build/release; run after cmake has configured it)
# Prints each finding as batch: name (files) and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

dirs=("$@")
[ ${#dirs[@]} -eq 0 ] && dirs=(build/release)

# One pass of awk reads every batch and the sources it includes. The sources are formatted by clang-format
# (Google style), so an anonymous namespace opens with "namespace {" at column 0, closes with
# "}  // namespace" at column 0, and its declarations start at column 0.
scan='
  function shown(file) { return index(file, root) == 1 ? substr(file, length(root) + 1) : file }
  function scan_source(file, batch,    line, anon, isStatic, paren, head, name, before, m, defined) {
    anon = 0
    delete defined
    while ((getline line < file) > 0) {
      if (line ~ /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_]/) {
        m = line; sub(/^[ \t]*#[ \t]*define[ \t]+/, "", m); match(m, /^[A-Za-z_][A-Za-z0-9_]*/)
        defined[substr(m, 1, RLENGTH)] = 1
        continue
      }
      if (line ~ /^[ \t]*#[ \t]*undef[ \t]+/) {
        m = line; sub(/^[ \t]*#[ \t]*undef[ \t]+/, "", m); sub(/[ \t].*/, "", m); delete defined[m]
        continue
      }
      if (line ~ /^namespace \{/) { anon = 1; continue }
      if (line ~ /^\}  \/\/ namespace$/) { anon = 0; continue }
      if (line !~ /^[A-Za-z_\[]/) continue
      isStatic = (line ~ /^static /)
      if (!anon && !isStatic) continue
      if (line ~ /^(namespace|using|struct|class|enum|union|template|typedef|return|friend|extern|static_assert|public|private|protected)[ <:;{]/) continue
      paren = index(line, "(")
      if (paren == 0) continue
      head = substr(line, 1, paren - 1)
      if (head ~ /=/ || head ~ /operator/) continue
      # The name is the last word before the parenthesis; it needs a type before it (a macro call such as
      # a test definition has none) and must not be a qualified member.
      if (!match(head, /[A-Za-z_][A-Za-z0-9_]*$/)) continue
      name = substr(head, RSTART)
      before = substr(head, 1, RSTART - 1)
      if (before !~ /[A-Za-z0-9_>*&\]] *$/ || before ~ /::$/) continue
      if (!((batch SUBSEP name SUBSEP file) in seen)) {
        seen[batch, name, file] = 1
        files[batch, name] = files[batch, name] " " shown(file)
        count[batch, name]++
        if (count[batch, name] == 2) clashes[++nclashes] = batch SUBSEP name
      }
    }
    close(file)
    for (m in defined) { printf "%s: macro %s is defined in %s and not undefined at its end\n", batch, m, shown(file); bad = 1 }
  }
  FNR == 1 { batch = FILENAME; if (index(batch, prefix) == 1) batch = substr(batch, length(prefix) + 1) }
  /^#include ".*\.cpp"$/ { src = $0; sub(/^#include "/, "", src); sub(/"$/, "", src); scan_source(root src, batch) }
  END {
    for (i = 1; i <= nclashes; i++) {
      split(clashes[i], k, SUBSEP)
      printf "%s: file-local function %s in%s\n", k[1], k[2], files[k[1], k[2]]
      bad = 1
    }
    exit bad
  }'

status=0
found_batch=0
for dir in "${dirs[@]}"; do
  if [ ! -d "$dir" ]; then
    echo "check-unity: $dir is not a configured build directory" >&2
    exit 2
  fi
  mapfile -t batches < <(find "$dir" -path '*/qor_unity/*/batch_*.cpp' | sort)
  [ ${#batches[@]} -eq 0 ] && continue
  found_batch=1
  awk -v prefix="$dir/" -v root="$PWD/" "$scan" "${batches[@]}" || status=1
done

if [ $found_batch -eq 0 ]; then
  echo "check-unity: no unity batches under ${dirs[*]}: configure with a preset that turns CMAKE_UNITY_BUILD on" >&2
  exit 2
fi
if [ $status -ne 0 ]; then
  echo "Give one of the functions above a name of its own (or merge them into one shared routine when they do the same)." >&2
fi
exit $status
