#!/usr/bin/env bash
# Fails when a source file of src/ inserts, changes or deletes rows of a shared table outside the folder
# that owns it. The owned tables, their owners and the writers allowed elsewhere are listed in
# scripts/owned-tables.txt. A statement counts when its text names the table (quoted or not, with or
# without ".DB", an alias or a schema in front, inside a raw string), also when the verb closes one string
# literal and the table opens the next one on the line or the next line; so does a change through the table
# API (Append, Insert, Edit, Delete, EmptyTable, AppendRows) of a table object opened on an owned table in
# the same file. A table name the code puts together at run time is not seen here: the engine refuses that
# write when the tests run (platform/db/TableOwners.h), so this is the fast first pass.
# Prints every offending statement as file:line: what (reason) and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
list=scripts/owned-tables.txt

declare -A owner  # table without ".DB", upper-case -> owner folder
allows=()         # "glob table kind"
declare -A unseen # allowances whose writes name the table at run time only: the engine sees them, not this
while read -r first second third fourth rest; do
  [[ -z $first || $first == \#* ]] && continue
  if [[ $first == allow ]]; then
    allows+=("$second ${third^^} ${fourth^^}")
    [[ $rest == *"# run time"* ]] && unseen["$second ${third^^} ${fourth^^}"]=1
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
  FNR == 1 { pending = ""; raw = 0; split("", tableOfVar) }
  # The table named at the start of what follows the verb: "\"OBJECT.DB\"", "OBJECT", ":TAV_WORK:OBJECT.DB",
  # "w.\"OBJECT.DB\"" (a schema in front), "\"OBJECT.DB\"" inside a raw string.
  function tableOf(text) {
    sub(/^[ \t]*/, "", text)
    if (match(text, /^[A-Z_][A-Z0-9_]*\./) && substr(text, RLENGTH + 1) !~ /^DB([^A-Z0-9_]|$)/)
      text = substr(text, RLENGTH + 1)
    sub(/^(\\"|"|\[|'"'"')/, "", text)
    if (!match(text, /^[A-Z0-9_.:~]+/)) return ""
    text = substr(text, 1, RLENGTH)
    sub(/^:[^:]*:/, "", text)
    sub(/\.DB$/, "", text)
    return text
  }
  function report(kind, table, line) {
    if (table in isOwned) print FILENAME ":" line ":" kind ":" table
  }
  # Whether a raw string literal is open at the end of `text`, given whether one was open at its start.
  function rawAfter(text, open) {
    while (1) {
      if (open) {
        if (!match(text, /\)[A-Z0-9_]*"/)) return 1
        open = 0
      } else {
        if (!match(text, /(^|[^A-Z0-9_])R"[A-Z0-9_]*\(/)) return 0
        open = 1
      }
      text = substr(text, RSTART + RLENGTH)
    }
  }
  {
    up = toupper($0)
    if (!raw && up ~ /^[ \t]*(\/\/|\/\*|\*)/) { pending = ""; next }
    if (pending != "") {
      if (match(up, /^[ \t]*(\+[ \t]*)?"/)) report(pending, tableOf(substr(up, RLENGTH + 1)), pendingLine)
      pending = ""
    }
    # The table API: a table object opened on an owned table, then changed through its own calls.
    if (match(up, /TABLE>?[ \t]*[({]?[ \t]*[A-Z_][A-Z0-9_]*[ \t]*[({][^;]*"[A-Z0-9_]+\.DB"/) ||
        match(up, /[A-Z_][A-Z0-9_]*[ \t]*=[ \t]*STD::MAKE_UNIQUE<(DB::)?TABLE>[ \t]*\([^;]*"[A-Z0-9_]+\.DB"/)) {
      decl = substr(up, RSTART, RLENGTH)
      name = decl
      if (name ~ /MAKE_UNIQUE/) { match(name, /^[A-Z_][A-Z0-9_]*/) }
      else { sub(/^TABLE>?[ \t]*[({]?[ \t]*/, "", name); match(name, /^[A-Z_][A-Z0-9_]*/) }
      name = substr(name, RSTART, RLENGTH)
      match(decl, /"[A-Z0-9_]+\.DB"/)
      tableOfVar[name] = tableOf(substr(decl, RSTART, RLENGTH))
    }
    if (match(up, /[A-Z_][A-Z0-9_]*[ \t]*(\.|->)[ \t]*SETTABLENAME[ \t]*\([ \t]*"[A-Z0-9_]+\.DB"/)) {
      decl = substr(up, RSTART, RLENGTH)
      match(decl, /^[A-Z_][A-Z0-9_]*/)
      name = substr(decl, RSTART, RLENGTH)
      match(decl, /"[A-Z0-9_]+\.DB"/)
      tableOfVar[name] = tableOf(substr(decl, RSTART, RLENGTH))
    }
    rest = up
    while (match(rest, /(^|[^A-Z0-9_])[A-Z_][A-Z0-9_]*[ \t]*(\.|->)[ \t]*(APPEND|APPENDROWS|INSERT|EDIT|DELETE|EMPTYTABLE)[ \t]*\(/)) {
      call = substr(rest, RSTART, RLENGTH)
      rest = substr(rest, RSTART + RLENGTH)
      sub(/^[^A-Z_]/, "", call)
      match(call, /^[A-Z_][A-Z0-9_]*/)
      name = substr(call, RSTART, RLENGTH)
      if (!(name in tableOfVar)) continue
      kind = call ~ /(APPEND|APPENDROWS|INSERT)[ \t]*\($/ ? "INSERT" : call ~ /EDIT[ \t]*\($/ ? "UPDATE" : "DELETE"
      report(kind, tableOfVar[name], FNR)
    }
    # Statements in SQL text.
    rest = up
    open = raw
    while (match(rest, /(INSERT([ \t]+OR[ \t]+[A-Z]+)?[ \t]+INTO|REPLACE[ \t]+INTO|DELETE[ \t]+FROM|UPDATE([ \t]+OR[ \t]+[A-Z]+)?[ \t]+[^ \t])/)) {
      verb = substr(rest, RSTART, RLENGTH)
      kind = substr(verb, 1, 6) == "DELETE" ? "DELETE" : substr(verb, 1, 6) == "UPDATE" ? "UPDATE" : "INSERT"
      before = substr(rest, 1, RSTART - 1)
      # The verb UPDATE takes one character of the table with it.
      rest = substr(rest, RSTART + RLENGTH - (kind == "UPDATE" ? 1 : 0))
      open = rawAfter(before, open)
      if (open) {
        report(kind, tableOf(rest), FNR)
      } else if (rest ~ /^[ \t]*"[ \t]*$/) {
        # The literal ends with the verb: the table opens the next line.
        pending = kind
        pendingLine = FNR
      } else if (match(rest, /^[ \t]*"[ \t)]*(\+[ \t]*)?"/)) {
        # The literal ends with the verb and the next one on the line names the table.
        report(kind, tableOf(substr(rest, RLENGTH + 1)), FNR)
      } else if (rest !~ /^[ \t]*"/) {
        report(kind, tableOf(rest), FNR)
      }
    }
    raw = rawAfter(up, raw)
  }')

for a in "${allows[@]}"; do
  [[ -n ${allow_used[$a]:-} || -n ${unseen[$a]:-} ]] || echo "check-tables: note: \"allow $a\" in $list allows nothing any more"
done

# The fields of the shared tables are named through their constants (src/core/*Fields.h and
# core/ObjectRows.h; see
# platform/db/SqlText.h), so that a field renamed or removed there stops the build wherever SQL names it.
# Flagged here: a field name of a shared table quoted in SQL text of a string literal ("SELECT \"Label
# Edit\" ...", or "Label Edit" inside a raw string) outside the constants headers and the conversion steps
# (which describe older layouts). Only names no other table has are held: "Cabinet Number" or "Model" name
# fields of many tables, so a literal of them says nothing about a shared table; a name counts as another
# table's when a field definition (Short("..."), Alpha("...", n), ...) or a CREATE TABLE column spells it
# outside the constants headers. A line counts as SQL when it shows SQL around the name (an upper-case SQL
# word, a parameter, an alias in front, a comma or comparison next to it), so that a message that quotes a
# column's heading is not flagged. An UPDATE of a shared table written outside its owner (allowed above)
# is held by the first pass and not read here.
field_headers=$(find src/core -maxdepth 1 -name '*Fields.h' | sort; echo src/core/ObjectRows.h)
sources=$(find src -name '*.cpp' -o -name '*.h' | grep -v -e '^src/core/[A-Za-z]*Fields\.h$' -e '^src/core/ObjectRows\.h$' -e '^src/workspace/ConversionSteps' | sort)
# shellcheck disable=SC2086  # the lists are file names without blanks
shared_fields=$(sed -n 's/.*db::FieldName k[A-Za-z0-9_]*{"\([^"]*\)"};.*/\1/p' $field_headers | sort -u)
# shellcheck disable=SC2086
other_fields=$(cat $sources | grep -oE '(Alpha|Short|Long|Logical|Memo|MakeField)\("[^"]+"|\\"[^"\\]+\\" (SMALLINT|INTEGER|INT|CHAR|VARCHAR|TEXT|BLOB|BOOLEAN|REAL|FLOAT|DOUBLE|NUMERIC|DATE|TIME)' |
  sed -E 's/^[A-Za-z]+\("//; s/"$//; s/^\\"//; s/\\" [A-Z]+$//' | sort -u)
held_fields=$(comm -23 <(echo "$shared_fields") <(echo "$other_fields"))
field_failures=0
while IFS=: read -r file number name table; do
  rel=${file#src/}
  if [[ -n $table && $rel != "${owner[$table]}"/* ]]; then continue; fi
  echo "$file:$number: field \"$name\" of a shared table spelled in SQL (name it through its constant: src/core/*Fields.h, core/ObjectRows.h)"
  field_failures=$((field_failures + 1))
done < <(echo "$sources" | xargs awk -v held="$(echo "$held_fields" | paste -sd'|')" -v owned="${!owner[*]}" '
  BEGIN {
    n = split(held, names, "|")
    m = split(owned, tables, " "); for (i = 1; i <= m; i++) isOwned[tables[i]] = 1
    sqlWord = "(^|[^A-Za-z0-9_])(SELECT|FROM|WHERE|SET|INSERT|UPDATE|DELETE|JOIN|ORDER|GROUP|VALUES|AND|OR|ON|IN|IS|NOT|CASE|WHEN|THEN|ELSE|END|AS|BY|DISTINCT|COALESCE|IFNULL|NULL|LIKE|BETWEEN|LIMIT|COUNT|MAX|MIN|SUM)([^A-Za-z0-9_]|$)"
  }
  FNR == 1 { raw = 0; updating = "" }
  function rawAfter(text, open) {
    while (1) {
      if (open) {
        if (!match(text, /\)[A-Za-z0-9_]*"/)) return 1
        open = 0
      } else {
        if (!match(text, /(^|[^A-Za-z0-9_])R"[A-Za-z0-9_]*\(/)) return 0
        open = 1
      }
      text = substr(text, RSTART + RLENGTH)
    }
  }
  {
    line = $0
    if (!raw && line ~ /^[ \t]*(\/\/|\/\*|\*)/) next
    # An UPDATE of an owned table: its statement runs to the line that ends it.
    if (match(toupper(line), /UPDATE([ \t]+OR[ \t]+[A-Z]+)?[ \t]+([A-Z_][A-Z0-9_]*\.)?(\\"|")?(:[A-Z_]+:)?[A-Z0-9_]+/)) {
      t = substr(toupper(line), RSTART, RLENGTH)
      sub(/.*[ \t."\\:]/, "", t)
      if (t in isOwned) updating = t
    }
    # A raw string open at the start of the line, opened on it or still open after it.
    inRaw = raw || line ~ /(^|[^A-Za-z0-9_])R"[A-Za-z0-9_]*\(/
    raw = rawAfter(line, raw)
    for (i = 1; i <= n; i++) {
      name = names[i]
      hit = index(line, "\\\"" name "\\\"")
      quoted = "\\\"" name "\\\""
      if (!hit && inRaw) { hit = index(line, "\"" name "\""); quoted = "\"" name "\"" }
      if (!hit) continue
      before = substr(line, 1, hit - 1)
      after = substr(line, hit + length(quoted))
      if (line ~ sqlWord || line ~ /\?[0-9]/ || before ~ /[A-Za-z_]\.$/ || before ~ /[,(=<>][ \t]*$/ ||
          after ~ /^[ \t]*[,)=<>]/)
        print FILENAME ":" FNR ":" name ":" updating
    }
    if (line ~ /;[ \t]*(\/\/.*)?$/) updating = ""
  }')

if [ "$failures" -gt 0 ]; then
  echo "check-tables: $failures statement(s) write a shared table outside its owner (see CONTRIBUTING.md)." >&2
fi
if [ "$field_failures" -gt 0 ]; then
  echo "check-tables: $field_failures field name(s) of shared tables spelled as literals in SQL (see CONTRIBUTING.md)." >&2
fi
if [ "$failures" -gt 0 ] || [ "$field_failures" -gt 0 ]; then exit 1; fi
echo "check-tables: every shared table is written by its owner, and SQL names its fields through their constants."
