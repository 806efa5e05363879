#!/usr/bin/env bash
# Fails when a source file of src/ spells an object kind (a "Tav Index" code) as a number instead of naming
# it through the catalogue core/ObjectKinds.h: a kind compared with a number (`tav == 14`,
# `s.TavIndex != 58`, `GetTavIndex(loop, a) == 14`, `tav >= 33`), a number given as a kind
# (`SetTavIndex(13)`, `ByTavIndex({81})`, `row.tavIndex = 12;`), a `case 68:` of a switch on a kind, and SQL text that
# compares the field with a number (`"Tav Index" = 14`, `[Tav Index] <> 113`, `"Tav Index" IN (95, 99)`).
# The conversion steps keep the numbers of the version they convert to and are not read; neither are
# comments. Not kinds: -1 (nothing found), and the bounds of the library's range (0 to 255, tables of
# 256; the market's bins run from 2 to 254) in an ordering comparison.
# Prints every offending line as file:line: text and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(find src -name '*.cpp' -o -name '*.h' | grep -v -e '/ConversionSteps[^/]*\.cpp$' \
  -e '^src/core/ObjectKinds\.h$' | sort)
[ "${#files[@]}" -gt 0 ] || exit 0

# shellcheck disable=SC2016  # the awk program is single-quoted on purpose
found=$(awk '
  function report(why) { printf "%s:%d: %s: %s\n", FILENAME, FNR, why, original; bad = 1 }
  FNR == 1 { depth = -1 }
  {
    original = $0
    line = $0
    sub(/^[ \t]*\/\/.*/, "", line)
    sub(/[ \t]+\/\/ .*$/, "", line)
    if (line == "") next
    kind = "[A-Za-z_]*([Tt]av|TAV)[A-Za-z_]*([(][^()]*[)])?"
    if (match(line, kind "[ \t]*(==|!=)[ \t]*[0-9]+([^0-9.xA-Za-z_]|$)")) report("a kind compared with a number")
    else if (match(line, kind "[ \t]*(<=|>=|<|>)[ \t]*[0-9]+([^0-9.xA-Za-z_]|$)")) {
      piece = substr(line, RSTART, RLENGTH)
      gsub(/[^0-9]+$/, "", piece)
      n = piece; sub(/.*[^0-9]/, "", n)
      if (n !~ /^(0|1|2|254|255|256)$/) report("a kind compared with a number")
    }
    if (line ~ /(SetTavIndex|ByTavIndex)[(][{]?[ \t]*[0-9]/ ||
        line ~ /[A-Za-z_]*([Tt]av|TAV)[A-Za-z_]*[ \t]*=[ \t]*[1-9][0-9]*[ \t]*;/) report("a number given as a kind")
    if (line ~ /(\[Tav Index\]|\\"Tav Index\\"(, 0[)])?|kTavIndex \+ ")[ \t]*(=|<>|!=|<|>|<=|>=|IN[ \t]*[(]|NOT IN[ \t]*[(])[ \t]*[0-9]/) {
      if (line !~ /(>=|<|<=|>)[ \t]*(0|1|255|256)([^0-9]|$)/) report("SQL text comparing the kind with a number")
    }
    if (line ~ /switch[ \t]*[(].*([Tt]av|TAV)/) {
      match(line, /^[ \t]*/); depth = RLENGTH; next
    }
    if (depth >= 0) {
      match(line, /^[ \t]*/)
      if (RLENGTH == depth && line ~ /^[ \t]*}/) depth = -1
      else if (line ~ /^[ \t]*case[ \t]+[0-9]+[ \t]*:/) report("a case of a kind spelled as a number")
    }
  }
  END { exit 0 }
' "${files[@]}")
if [ -n "$found" ]; then
  echo "$found"
  echo "check-kinds: name these kinds through core/ObjectKinds.h (objectkind::k..., db::SqlNumber<...> in SQL)."
  exit 1
fi
echo "check-kinds: no object kind spelled as a number."
