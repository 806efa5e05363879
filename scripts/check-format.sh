#!/usr/bin/env bash
# Fails when a C++ source is not formatted as the tree's .clang-format says. The formatter is pinned to
# the clang-format Debian 12 installs (version 14): another version formats some constructs
# differently, so its verdict would not be the tree's.
#
#   scripts/check-format.sh            every source under src, tests, bench and fuzz
#   scripts/check-format.sh FILE...    only these
#   scripts/check-format.sh --fix ...  rewrites the files instead of checking them
set -euo pipefail
cd "$(dirname "$0")/.."

pinned=14
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi

formatter=""
for candidate in clang-format-$pinned clang-format; do
  if command -v "$candidate" >/dev/null 2>&1; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check-format: clang-format $pinned is not installed (scripts/setup-debian.sh installs it)." >&2
  exit 2
fi
version=$("$formatter" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != "$pinned" ]; then
  echo "check-format: $formatter is version $version; the tree is formatted with version $pinned." >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -d '' files < <(find src tests bench fuzz -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) \
                            -print0 | sort -z)
fi

if [ "$fix" = 1 ]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi
if ! "$formatter" --dry-run --Werror --style=file "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format (scripts/check-format.sh --fix FILE...)." >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format."
