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
# Whether a raw string literal is open at the end of `text`, given whether one was open at its start (for
# the field passes below, which read the text as it is written).
# shellcheck disable=SC2016
raw_after='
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
'
field_headers=$(find src/core -maxdepth 1 -name '*Fields.h' | sort; echo src/core/ObjectRows.h)
sources=$(find src -name '*.cpp' -o -name '*.h' | grep -v -e '^src/core/[A-Za-z]*Fields\.h$' -e '^src/core/ObjectRows\.h$' -e '^src/workspace/ConversionSteps' | sort)
# shellcheck disable=SC2086  # the lists are file names without blanks
shared_fields=$(sed -n 's/.*db::FieldName k[A-Za-z0-9_]*{"\([^"]*\)"};.*/\1/p' $field_headers | sort -u)
# shellcheck disable=SC2086
other_fields=$(cat $sources | grep -oE '(Alpha|Short|Long|Logical|Memo|MakeField)\("[^"]+"|\\"[^"\\]+\\" (SMALLINT|INTEGER|INT|CHAR|VARCHAR|TEXT|BLOB|BOOLEAN|REAL|FLOAT|DOUBLE|NUMERIC|DATE|TIME)' |
  sed -E 's/^[A-Za-z]+\("//; s/"$//; s/^\\"//; s/\\" [A-Z]+$//' | sort -u)
held_fields=$(comm -23 <(echo "$shared_fields") <(echo "$other_fields"))
field_failures=0
field_read=0
# shellcheck disable=SC2016  # the awk program below is single-quoted on purpose
while IFS=: read -r file number name table; do
  if [[ $file == "check-tables" ]]; then
    field_read=$((field_read + 1))
    continue
  fi
  rel=${file#src/}
  if [[ -n $table && $rel != "${owner[$table]}"/* ]]; then continue; fi
  echo "$file:$number: field \"$name\" of a shared table spelled in SQL (name it through its constant: src/core/*Fields.h, core/ObjectRows.h)"
  field_failures=$((field_failures + 1))
done < <(echo "$sources" | xargs awk -v held="$(echo "$held_fields" | paste -sd'|')" -v owned="${!owner[*]}" "$raw_after"'
  BEGIN {
    n = split(held, names, "|")
    m = split(owned, tables, " "); for (i = 1; i <= m; i++) isOwned[tables[i]] = 1
    sqlWord = "(^|[^A-Za-z0-9_])(SELECT|FROM|WHERE|SET|INSERT|UPDATE|DELETE|JOIN|ORDER|GROUP|VALUES|AND|OR|ON|IN|IS|NOT|CASE|WHEN|THEN|ELSE|END|AS|BY|DISTINCT|COALESCE|IFNULL|NULL|LIKE|BETWEEN|LIMIT|COUNT|MAX|MIN|SUM)([^A-Za-z0-9_]|$)"
  }
  FNR == 1 { raw = 0; updating = "" }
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
  }
  END { print "check-tables:read" }')
if [ "$field_read" -eq 0 ]; then
  echo "check-tables: the reader of field names in SQL failed" >&2
  exit 2
fi

# A field name that other tables have too ("Cabinet Number", "Tav Index", "DOV Type", ...) is held where the
# text shows that it names a shared table's field. The text is read a C++ statement at a time (up to the
# ";", "{", "}" or "}," that ends a line), and a name counts when it is:
# - quoted in a statement whose SQL names shared tables only ("\"OBJECT.DB\"", FROM OBJECT, a loop over
#   {"MODULE.DB", "SENSOR.DB"}, or a table object, query or SQL string of such a statement earlier in the
#   same function); a table name put together at run time is taken for the shared ones the statement names;
# - quoted after the alias of a shared table ("o.\"Cabinet Number\"" where "OBJECT.DB" o), whatever else
#   the statement names;
# - in a filter ("[Tav Index] = 3") of such a statement or of a table object opened on a shared table;
# - the name a reader's FieldByName or FindField asks of a table object or query opened on shared tables only
#   in the same function, or of a member table object opened in the initializer list of a constructor;
# - quoted in SQL text kept aside (a condition, a column list) before the statement of shared tables only
#   that takes it, in the same function.
# A name in a statement that also names another table, and not after an alias, may be the other table's and
# is not held; a table name the statement only compares with (== "LOGICDEV.DB") is not one its SQL reads.
# The names no other table has are held by the pass above; here only their filter form
# ("[Label Edit] = FALSE"), wherever it appears. The conversion steps and routines describe older layouts and
# keep their literals; an UPDATE of a shared table outside its owner is held by the first pass (as above).
held_sources=$(echo "$sources" | grep -v -e '^src/workspace/ConversionRoutines\.cpp$' || true)
# "TABLE|name" of every field of the shared tables, from the namespaces of the constants headers
# (objectfield: OBJECT.DB, ...; loopfield holds the fields SENSOR.DB and MODULE.DB share).
# shellcheck disable=SC2086
table_fields=$(awk '
  match($0, /namespace (qor::core::)?[a-z]+field \{/) {
    ns = substr($0, RSTART, RLENGTH); sub(/ \{$/, "", ns); sub(/.*[ :]/, "", ns); sub(/field$/, "", ns)
    tables = ns == "loop" ? "SENSOR MODULE" : toupper(ns)
  }
  /^}/ { tables = "" }
  tables != "" && match($0, /db::FieldName k[A-Za-z0-9_]*\{"[^"]*"\}/) {
    name = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", name); sub(/"\}$/, "", name)
    n = split(tables, t, " "); for (i = 1; i <= n; i++) print t[i] "|" name
  }' $field_headers)
owners=$(for t in "${!owner[@]}"; do echo "$t=${owner[$t]}"; done)
shared_name_failures=0
read_through=0
# shellcheck disable=SC2016  # the awk program below is single-quoted on purpose
while IFS= read -r found; do
  if [[ $found == "check-tables: read" ]]; then
    read_through=$((read_through + 1))
    continue
  fi
  echo "$found"
  shared_name_failures=$((shared_name_failures + 1))
done < <([ -z "$held_sources" ] || echo "$held_sources" | xargs awk -v pairs="$table_fields" -v owners="$owners" \
  -v held="$(echo "$held_fields" | paste -sd'|')" "$raw_after"'
  BEGIN {
    n = split(pairs, p, "\n")
    for (i = 1; i <= n; i++) { split(p[i], tf, "|"); fieldOf[tf[1] SUBSEP tf[2]] = 1; isField[tf[2]] = 1 }
    n = split(owners, p, "\n")
    for (i = 1; i <= n; i++) { split(p[i], tf, "="); ownerOf[tf[1]] = tf[2] }
    n = split(held, p, "|"); for (i = 1; i <= n; i++) isHeld[p[i]] = 1
    n = split("WHERE ON JOIN LEFT RIGHT INNER OUTER CROSS NATURAL SET ORDER GROUP USING VALUES SELECT UNION " \
              "EXCEPT INTERSECT LIMIT HAVING AND OR AS WHEN THEN ELSE END NOT IN IS DEFAULT FROM INDEXED", p, " ")
    for (i = 1; i <= n; i++) isKeyword[p[i]] = 1
    n = split("return if while for switch case else delete new throw co_return", p, " ")
    for (i = 1; i <= n; i++) isCxxKeyword[p[i]] = 1
  }
  FNR == 1 { raw = 0; lines = 0; split("", varTables); split("", memberTables); split("", pending) }
  function addTable(t) {
    if (t in ownerOf) { if (!(t in tables)) { tables[t] = 1; shared++ } }
    else others++
  }
  # The alias that follows a table name, if any: "OBJECT.DB\" o", "OBJECT.DB\" AS o".
  function aliasAfter(text, t,    a) {
    sub(/^(\\"|"|\]|'"'"')/, "", text)
    if (!match(text, /^[ \t\n]+(AS[ \t\n]+)?[A-Z_][A-Z0-9_]*/)) return
    a = substr(text, RSTART, RLENGTH)
    sub(/^[ \t\n]+(AS[ \t\n]+)?/, "", a)
    if (!(a in isKeyword)) alias[a] = t
  }
  function fieldOfAny(name,    t) {
    for (t in tables) if ((t SUBSEP name) in fieldOf) return t
    return ""
  }
  function fieldOfVar(v, name,    k, n, i) {
    n = split(v in varTables ? varTables[v] : memberTables[v], k, " ")
    for (i = 1; i <= n; i++) if ((k[i] SUBSEP name) in fieldOf) return k[i]
    return ""
  }
  function uses(text, v) { return text ~ ("(^|[^A-Za-z0-9_])" v "([^A-Za-z0-9_]|$)") }
  function report(line, name, t) {
    print FILENAME ":" line ": field \"" name "\" of " (t == "" ? "a shared table" : t ".DB") \
      " spelled as a literal in a statement or reader of it " \
      "(name it through its constant: src/core/*Fields.h, core/ObjectRows.h)"
  }
  function process(    text, up, rest, t, v, first, i, j, n, line, tok, name, before, q, a, decl, inRaw, updating,
                       list, names, keep, hit) {
    text = ""
    for (i = 1; i <= lines; i++) text = text L[i] "\n"
    up = toupper(text)
    split("", tables); split("", alias); shared = 0; others = 0
    # A table name compared with (kind.memberTable == "LOGICDEV.DB") is a test, not a table the SQL reads.
    gsub(/(==|!=)[ \t\n]*"[A-Z0-9_~]+\.DB"/, "", up)
    gsub(/"[A-Z0-9_~]+\.DB"[ \t\n]*(==|!=)/, "", up)
    rest = up
    while (match(rest, /[A-Z0-9_~]+\.DB([^A-Z0-9_]|$)/)) {
      t = substr(rest, RSTART, RLENGTH)
      sub(/\.DB.*/, "", t)
      addTable(t)
      rest = substr(rest, RSTART + RLENGTH - 1)
      aliasAfter(rest, t)
    }
    rest = up
    while (match(rest, /(FROM|JOIN|INTO|UPDATE)[ \t\n]+[A-Z_][A-Z0-9_]*([^A-Z0-9_.]|$)/)) {
      t = substr(rest, RSTART, RLENGTH)
      rest = substr(rest, RSTART + RLENGTH - 1)
      sub(/^[A-Z]+[ \t\n]+/, "", t); sub(/[^A-Z0-9_]$/, "", t)
      if (t in isKeyword) continue
      addTable(t)
      aliasAfter(rest, t)
    }
    # The tables of the table objects, queries and SQL strings of this function the statement uses.
    for (v in varTables)
      if (uses(text, v)) {
        n = split(varTables[v], list, " ")
        for (j = 1; j <= n; j++) addTable(list[j])
      }
    for (v in memberTables)
      if (!(v in varTables) && uses(text, v)) addTable(memberTables[v])
    updating = 0
    if (match(up, /UPDATE([ \t]+OR[ \t]+[A-Z]+)?[ \t]+([A-Z_][A-Z0-9_]*\.)?(\\"|")?(:[A-Z_]+:)?[A-Z0-9_]+/)) {
      t = substr(up, RSTART, RLENGTH)
      sub(/.*[ \t."\\:]/, "", t)
      if ((t in ownerOf) && index(FILENAME, "src/" ownerOf[t] "/") != 1) updating = 1
    }
    # What the statement declares or assigns.
    first = L[1]
    decl = ""
    if (match(first, /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*(\.|->)[ \t]*(SetTableName|SetSql|SetSQL|Prepare|Open)[ \t]*\(/) ||
        match(first, /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\+?=[^=]/)) {
      decl = substr(first, RSTART, RLENGTH)
      sub(/^[ \t]*/, "", decl); match(decl, /^[A-Za-z_][A-Za-z0-9_]*/); decl = substr(decl, 1, RLENGTH)
    } else if (match(first, /^[ \t]*((static|constexpr|const|inline)[ \t]+)*[A-Za-z_][A-Za-z0-9_:<>,]*[ \t]*[&*]?[ \t]+[&*]?[A-Za-z_][A-Za-z0-9_]*[ \t]*[({=]/)) {
      decl = substr(first, RSTART, RLENGTH)
      sub(/^[ \t]*/, "", decl)
      match(decl, /^[A-Za-z_][A-Za-z0-9_]*/)
      if (substr(decl, 1, RLENGTH) in isCxxKeyword) decl = ""
      sub(/[ \t]*[({=]$/, "", decl); sub(/.*[^A-Za-z0-9_]/, "", decl)
    }
    # A loop over table names: for (const char* t : {"MODULE.DB", "SENSOR.DB"}).
    if (match(first, /^[ \t]*for[ \t]*\([^:;]*[ \t&*][A-Za-z_][A-Za-z0-9_]*[ \t]*:[ \t]*\{/)) {
      decl = substr(first, RSTART, RLENGTH)
      sub(/[ \t]*:[ \t]*\{$/, "", decl); sub(/.*[^A-Za-z0-9_]/, "", decl)
    }
    if (decl in isCxxKeyword) decl = ""
    if (decl != "" && shared > 0 && others == 0) {
      names = ""
      for (t in tables) names = names " " t
      varTables[decl] = substr(names, 2)
    }
    # SQL text kept aside earlier in the function and taken by this statement of shared tables only.
    if (shared > 0 && others == 0)
      for (v in pending)
        if (uses(text, v)) {
          n = split(pending[v], list, ";")
          for (j = 1; j < n; j++) {
            split(list[j], hit, "|")
            t = fieldOfAny(hit[2])
            if (t != "") report(hit[1], hit[2], t)
          }
          delete pending[v]
        }
    keep = decl != "" && shared == 0 && others == 0
    for (i = 1; i <= lines; i++) {
      line = L[i]
      inRaw = R[i] || line ~ /(^|[^A-Za-z0-9_])R"[A-Za-z0-9_]*\(/
      # Readers: FieldByName("Tav Index") of a table object or query.
      rest = line
      while (match(rest, /[A-Za-z_][A-Za-z0-9_]*[ \t]*(\.|->)[ \t]*(FieldByName|FindField)[ \t]*\([ \t]*"[^"\\]+"/)) {
        tok = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
        match(tok, /^[A-Za-z_][A-Za-z0-9_]*/); v = substr(tok, 1, RLENGTH)
        name = tok; sub(/^[^"]*"/, "", name); sub(/"$/, "", name)
        if ((v in varTables) || (v in memberTables)) { t = fieldOfVar(v, name); if (t != "") report(N[i], name, t) }
      }
      # Quoted names in SQL text, and names in brackets in a filter.
      rest = line
      while (match(rest, /\\"[^"\\]+\\"|\[[^][]+\]/) || (inRaw && match(rest, /"[^"]+"/))) {
        tok = substr(rest, RSTART, RLENGTH)
        before = substr(rest, 1, RSTART - 1)
        rest = substr(rest, RSTART + RLENGTH)
        q = substr(tok, 1, 1) == "["
        name = tok
        if (q) { sub(/^\[/, "", name); sub(/\]$/, "", name) } else { gsub(/\\?"/, "", name) }
        if (!(name in isField)) continue
        if (name in isHeld) {
          if (q && rest ~ /^[ \t]*(=|<>|!=|<|>|IS[ \t])/) report(N[i], name, fieldOfAny(name))
          continue
        }
        if (updating) continue
        t = ""
        if (match(before, /[A-Za-z_][A-Za-z0-9_]*\.$/)) {
          a = toupper(substr(before, RSTART, RLENGTH - 1))
          if (a in alias) t = alias[a]; else if (a in ownerOf) t = a
          if (t != "" && !((t SUBSEP name) in fieldOf)) t = ""
        } else if (shared > 0 && others == 0) {
          t = fieldOfAny(name)
        } else if (keep) {
          pending[decl] = pending[decl] N[i] "|" name ";"
        }
        if (t != "") report(N[i], name, t)
      }
    }
  }
  {
    if (!raw && $0 ~ /^[ \t]*(\/\/|\/\*|\*)/) next
    if ($0 ~ /^}/) { lines = 0; split("", varTables); split("", pending); raw = 0; next }
    # A member table object opened in the initializer list of a constructor: objects(work, "OBJECT.DB", s).
    if (match($0, /^[ \t]*[:,]?[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*[({][^;()]*"[A-Za-z0-9_~]+\.DB"/)) {
      v = substr($0, RSTART, RLENGTH)
      sub(/^[ \t]*[:,]?[ \t]*/, "", v)
      t = v
      match(v, /^[A-Za-z_][A-Za-z0-9_]*/); v = substr(v, 1, RLENGTH)
      sub(/"$/, "", t); sub(/.*"/, "", t); t = toupper(t); sub(/\.DB$/, "", t)
      if (t in ownerOf) memberTables[v] = t
    }
    lines++
    L[lines] = $0; N[lines] = FNR; R[lines] = raw
    raw = rawAfter($0, raw)
    if (!raw && $0 ~ /([;{}]|\},)[ \t]*(\/\/.*)?$/) { process(); lines = 0 }
  }
  END { print "check-tables: read" }')
# xargs may run the reader more than once; a reader that fails says nothing.
if [ -n "$held_sources" ] && [ "$read_through" -eq 0 ]; then
  echo "check-tables: the reader of field names in statements of shared tables failed" >&2
  exit 2
fi

if [ "$failures" -gt 0 ]; then
  echo "check-tables: $failures statement(s) write a shared table outside its owner (see CONTRIBUTING.md)." >&2
fi
if [ "$field_failures" -gt 0 ]; then
  echo "check-tables: $field_failures field name(s) of shared tables spelled as literals in SQL (see CONTRIBUTING.md)." >&2
fi
if [ "$shared_name_failures" -gt 0 ]; then
  echo "check-tables: $shared_name_failures field name(s) of shared tables spelled as literals in their statements or readers (see CONTRIBUTING.md)." >&2
fi
if [ "$failures" -gt 0 ] || [ "$field_failures" -gt 0 ] || [ "$shared_name_failures" -gt 0 ]; then exit 1; fi
echo "check-tables: every shared table is written by its owner, and its statements and readers name its fields through their constants."
