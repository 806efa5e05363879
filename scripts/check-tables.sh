#!/usr/bin/env bash
# Fails when a source file of src/ inserts or deletes rows of a shared table outside the folder that owns
# it. The owned tables, their owners and the few writers allowed elsewhere are listed in
# scripts/owned-tables.txt. A statement counts when its text names the table (quoted or not, with or
# without ".DB" or an alias prefix), also when the verb closes one string literal and the table opens the
# next line's; a table name the code puts together at run time is not seen.
# Prints every offending statement as file:line: what (reason) and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
list=scripts/owned-tables.txt

declare -A owner  # table without ".DB", upper-case -> owner folder
allows=()         # "glob table kind"
while read -r first second third fourth _; do
  [[ -z $first || $first == \#* ]] && continue
  if [[ $first == allow ]]; then
    allows+=("$second ${third^^} ${fourth^^}")
  else
    table=${first^^}
    owner[${table%.DB}]=$second
  fi
done <"$list"

failures=0
declare -A allow_used
# shellcheck disable=SC2016  # the awk program below is single-quoted on purpose
while IFS=: read -r file number kind table; do
  rel=${file#src/}
  [[ $rel == "${owner[$table]}"/* ]] && continue
  allowed=0
  for a in "${allows[@]}"; do
    read -r glob atable akind <<<"$a"
    # shellcheck disable=SC2053  # the glob is a pattern
    [[ $rel == $glob ]] || continue
    [[ $atable == "*" || ${atable%.DB} == "$table" ]] || continue
    [[ $akind == "*" || $akind == "$kind" ]] || continue
    allowed=1
    allow_used[$a]=1
    break
  done
  [[ $allowed == 1 ]] && continue
  echo "$file:$number: $kind of $table.DB rows outside ${owner[$table]}/ (call the owner's routines; see $list)"
  failures=$((failures + 1))
done < <(find src -name '*.cpp' -o -name '*.h' | sort | xargs awk -v owned="${!owner[*]}" '
  BEGIN { n = split(owned, names, " "); for (i = 1; i <= n; i++) isOwned[names[i]] = 1 }
  FNR == 1 { pending = "" }
  # The table named at the start of what follows the verb: "\"OBJECT.DB\"", "OBJECT", ":TAV_WORK:OBJECT.DB".
  function tableOf(text) {
    sub(/^[ \t]*/, "", text)
    sub(/^(\\"|\[|'"'"')/, "", text)
    if (!match(text, /^[A-Z0-9_.:~]+/)) return ""
    text = substr(text, 1, RLENGTH)
    sub(/^:[^:]*:/, "", text)
    sub(/\.DB$/, "", text)
    return text
  }
  function report(kind, table, line) {
    if (table in isOwned) print FILENAME ":" line ":" kind ":" table
  }
  {
    up = toupper($0)
    if (up ~ /^[ \t]*(\/\/|\/\*|\*)/) { pending = ""; next }
    if (pending != "") {
      if (match(up, /^[ \t]*"/)) report(pending, tableOf(substr(up, RLENGTH + 1)), pendingLine)
      pending = ""
    }
    while (match(up, /(INSERT([ \t]+OR[ \t]+[A-Z]+)?[ \t]+INTO|REPLACE[ \t]+INTO|DELETE[ \t]+FROM)/)) {
      kind = substr(up, RSTART, 6) == "DELETE" ? "DELETE" : "INSERT"
      up = substr(up, RSTART + RLENGTH)
      if (up ~ /^[ \t]*"[ \t]*$/) {
        # The literal ends with the verb: the table opens the next line.
        pending = kind
        pendingLine = FNR
      } else if (up !~ /^[ \t]*"/) {
        report(kind, tableOf(up), FNR)
      }
    }
  }')

for a in "${allows[@]}"; do
  [[ -n ${allow_used[$a]:-} ]] || echo "check-tables: note: \"allow $a\" in $list allows nothing any more"
done
if [ "$failures" -gt 0 ]; then
  echo "check-tables: $failures statement(s) write a shared table outside its owner (see CONTRIBUTING.md)." >&2
  exit 1
fi
echo "check-tables: every shared table is written by its owner."
