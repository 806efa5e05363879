#!/usr/bin/env bash
# Fails when a source file includes across the layers:
#   - platform/<layer> includes only platform/;
#   - a subsystem (core, workspace, cabinet, ...) includes only platform/, core/, its own folder and
#     the lower subsystems it declares in its one CMake line (qor_subsystem(<name> DEPENDS qor_<x> ...));
#     the declared graph must be acyclic;
#   - only forms/ and controls/ folders (and platform/ui's Qt files) include Qt or another forms/ or
#     controls/ header (their own folder's, core's, or a declared subsystem's);
#   - apps/ may include anything;
#   - a test includes what its folder's sources may, plus tests/support, its own test folder and the
#     interfaces of the deliverables in apps/.
# Prints every offending line as file:line: include (reason) and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Qt files of platform/ui: the Qt prompt service and the main-window host interface.
qt_platform_files='^src/platform/ui/(QtPrompt|MdiHost)\.(h|cpp)$'
failures=0

# The declared dependencies of each subsystem folder, from its CMakeLists.txt: every qor_<x>[_...]
# library named after DEPENDS or FORMS_DEPENDS whose first word is a folder of src/ other than
# core and platform.
declare -A declared
for cm in src/*/CMakeLists.txt src/*/*/CMakeLists.txt; do
  [ -f "$cm" ] || continue
  folder=${cm#src/}
  folder=${folder%%/*}
  [[ $folder == apps || $folder == platform ]] && continue
  words=$(sed -e 's/#.*//' "$cm" | tr '\n()' '   ')
  deps=""
  for w in $words; do
    [[ $w =~ ^qor_([a-z0-9]+) ]] || continue
    dep=${BASH_REMATCH[1]}
    [[ $dep == "$folder" || $dep == core || $dep == platform ]] && continue
    [ -d "src/$dep" ] || continue
    [[ " $deps " == *" $dep "* ]] || deps="$deps $dep"
  done
  declared[$folder]="${declared[$folder]:-}$deps"
done

# A cycle in the declared graph is refused: depth-first search with three colours.
declare -A colour
cycle=""
visit() {
  local node=$1
  colour[$node]=grey
  local next
  for next in ${declared[$node]:-}; do
    if [[ ${colour[$next]:-white} == grey ]]; then
      cycle="$cycle $node->$next"
    elif [[ ${colour[$next]:-white} == white ]]; then
      visit "$next"
    fi
  done
  colour[$node]=black
}
for node in "${!declared[@]}"; do
  [[ ${colour[$node]:-white} == white ]] && visit "$node"
done
if [ -n "$cycle" ]; then
  echo "check-layers: the declared subsystem dependencies form a cycle:$cycle" >&2
  exit 1
fi

is_declared() {  # is_declared <folder> <target folder>
  [[ " ${declared[$1]:-} " == *" $2 "* ]]
}

fail() {
  echo "$1: $2 ($3)"
  failures=$((failures + 1))
}

current=""
skip=0
while IFS= read -r line; do
  file=${line%%:*}
  line=${line#*:}
  number=${line%%:*}
  text=${line#*:}
  if [[ $file != "$current" ]]; then
    current=$file
    rel=${file#src/}
    is_test=0
    if [[ $file == tests/* ]]; then
      is_test=1
      rel=${file#tests/}
    fi
    top=${rel%%/*}
    skip=0
    [[ $top == apps ]] && skip=1
    [[ $is_test == 1 && $top == support ]] && skip=1
    # The folder whose includes are "own": platform/<layer> for a platform layer, else the subsystem.
    own=$top
    if [[ $top == platform ]]; then
      own=${rel#platform/}
      own=platform/${own%%/*}
    fi
    windows=0
    [[ $rel =~ (^|/)(forms|controls)/ ]] && windows=1
    [[ $is_test == 0 && $file =~ $qt_platform_files ]] && windows=1
    [[ $is_test == 1 && ($rel =~ ^platform/ui/QtPrompt || $rel =~ ^support/QtApp) ]] && windows=1
  fi
  [[ $skip == 1 ]] && continue

  if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z0-9_/]*(\.h)?)\> ]]; then
    [[ $windows == 1 ]] || fail "$file:$number" "$text" "Qt outside forms/ and controls/"
    continue
  fi
  [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
  target=${BASH_REMATCH[1]}
  [[ $target == */* ]] || continue  # a header of the same folder
  if [[ $target =~ (^|/)(forms|controls)/ && $windows == 0 ]]; then
    fail "$file:$number" "$text" "a window header outside forms/ and controls/"
    continue
  fi
  case $target in
    platform/*)
      continue ;;
    support/*|apps/*)
      # A test may use the shared support and the C interface of a deliverable it checks.
      [[ $is_test == 1 ]] && continue ;;
    "$own"/*)
      continue ;;
    core/*)
      [[ $top != platform ]] && continue ;;
  esac
  target_top=${target%%/*}
  if [[ $top != platform ]] && is_declared "$top" "$target_top"; then
    continue
  fi
  if [[ $top == platform ]]; then
    fail "$file:$number" "$text" "platform includes only platform/"
  else
    fail "$file:$number" "$text" "$top includes only platform/, core/, $top/ and the subsystems it declares (${declared[$top]:- none} )"
  fi
done < <(grep -rn --include='*.h' --include='*.hpp' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' src tests | sort -t: -k1,1 -s)

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) cross the layers (see CONTRIBUTING.md)." >&2
  exit 1
fi
echo "check-layers: every include keeps to its layer."
