#!/usr/bin/env bash
# The owned-table check on a copy of the tree with writes planted in it: an insert, a delete and a replace
# of owned tables outside their owners (in the spellings the code uses: quoted or bare, lower case, an
# alias prefix, the table on the line after the verb) are each reported and fail the check; the owner's
# own statements, the allowed conversion steps and comments are not; a new kind of write in a file
# allowed only to delete is caught; an allowance that no longer allows anything is named.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$root/scripts/check-tables.sh" "$root/scripts/owned-tables.txt" "$work/scripts/"
cp -r "$root/src" "$work/"

plant() {  # plant <file> <line>...: a file of the copy with these lines
  mkdir -p "$(dirname "$work/$1")"
  printf '%s\n' "${@:2}" >"$work/$1"
}

expect=()
write() {  # write <file> <reason fragment> <line>...: a planted write the check must report at line 2
  plant "$1" '// planted' "${@:3}"
  expect+=("$1:2: $2")
}
write src/cabinet/PlantedInsert.cpp 'INSERT of OBJECT.DB rows outside core/' \
  '    Exec("INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\") VALUES (?1)", {c});'
write src/objects/PlantedDelete.cpp 'DELETE of OBJECT.DB rows outside core/' \
  '    db::Query q(db, "delete from OBJECT where \"Device Address\" = ?1", session);'
write src/cabinet/PlantedSplit.cpp 'INSERT of SOUNDMSG.DB rows outside audio/' \
  '    Exec("INSERT OR REPLACE INTO "' '         "\"SOUNDMSG.DB\" (\"MSG Number\") VALUES (?1)", {n});'
write src/comms/PlantedReplace.cpp 'INSERT of ACTVERS.DB rows outside core/' \
  '    Exec("REPLACE INTO \":TAV_WORK:ACTVERS.DB\" (\"Data Type\") VALUES (?1)", {t});'
write src/workspace/PlantedDov.cpp 'DELETE of DOV.DB rows outside cabinet/' \
  '    Exec("DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1", {c});'
# A file allowed to delete objects may not insert them.
printf '%s\n' '    Exec("INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\") VALUES (?1)", {c});' \
  >>"$work/src/cabinet/CabinetList.cpp"
expect+=("src/cabinet/CabinetList.cpp:$(wc -l <"$work/src/cabinet/CabinetList.cpp"): INSERT of OBJECT.DB")

# Allowed: none of these may be reported.
plant src/core/PlantedOwner.cpp '    Exec("INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\") VALUES (?1)", {c});'
plant src/workspace/ConversionStepsPlanted.cpp '    Exec("DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1", {c});'
plant src/cabinet/PlantedComment.cpp '// Never INSERT INTO "OBJECT.DB" here: core writes the objects.' \
  '    Exec("INSERT INTO \"" + table + "\" VALUES (?1)", {c});  // a name put together at run time'
printf '%s\n' 'allow reports/Gone.cpp  OBJECT.DB  DELETE' >>"$work/scripts/owned-tables.txt"

status=0
output=$(bash "$work/scripts/check-tables.sh" 2>&1) || status=$?
failed=0
if [ "$status" -ne 1 ]; then
  echo "FAIL: the check exited with $status, not 1"
  failed=1
fi
for e in "${expect[@]}"; do
  if ! grep -qF -- "$e" <<<"$output"; then
    echo "FAIL: not reported: $e"
    failed=1
  fi
done
if grep -E 'PlantedOwner|ConversionStepsPlanted|PlantedComment' <<<"$output"; then
  echo "FAIL: an allowed statement was reported"
  failed=1
fi
if ! grep -qF '"allow reports/Gone.cpp OBJECT.DB DELETE" in scripts/owned-tables.txt allows nothing' <<<"$output"; then
  echo "FAIL: the allowance that allows nothing is not named"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- the check's output on the planted tree:"
  echo "$output"
  exit 1
fi
echo "check-tables caught every planted write."
