#!/usr/bin/env bash
# The owned-table check on a copy of the tree with writes planted in it: inserts, updates, deletes and
# replaces of owned tables outside their owners, in every spelling the text shows (quoted or bare, lower
# case, an alias or a schema in front, a raw string, the verb and the table in two literals on one line or
# on two, the table API on a table object opened on an owned table), are each reported and fail the check;
# the owner's own statements, the allowed conversion steps, comments and a table name put together at run
# time (the engine refuses that one when the tests run: tests/platform/db/TableOwnersTest.cpp) are not; a
# kind of write that a file's allowance does not name is caught; an allowance that no longer allows
# anything is named. A field name of a shared table quoted in SQL text (in a literal, a raw string, after an
# alias, in the owner's own folder too) is reported as well; a message quoting a column's heading, a name
# that another table also has, a field named through its constant, a comment, the conversion steps and an
# UPDATE written outside its owner (held by the first pass) are not.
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
write src/objects/PlantedUpdate.cpp 'UPDATE of SENSOR.DB rows outside loopdevices/' \
  '    Exec("UPDATE \"SENSOR.DB\" SET \"Label Text\" = ?2 WHERE \"Device Address\" = ?1", {a, l});'
write src/reports/PlantedSchema.cpp 'DELETE of SOUNDMSG.DB rows outside audio/' \
  '    Exec("DELETE FROM w.\"SOUNDMSG.DB\" WHERE \"MSG Number\" = ?1", {n});'
write src/comms/PlantedRaw.cpp 'UPDATE of OBJECT.DB rows outside core/' \
  '    Exec(R"(UPDATE "OBJECT.DB" SET "Label Text" = ?2 WHERE "Device Address" = ?1)", {a, l});'
write src/comms/PlantedOneLine.cpp 'DELETE of DOV.DB rows outside cabinet/' \
  '    Exec("DELETE FROM " "\"DOV.DB\" WHERE \"Cabinet Number\" = ?1", {c});'
write src/paneldb/PlantedAppend.cpp 'INSERT of MODULE.DB rows outside loopdevices/' \
  '    db::Table modules("TAV_WORK", "MODULE.DB", session);' '    modules.Open();' '    modules.Append();'
expect[-1]="src/paneldb/PlantedAppend.cpp:4: INSERT of MODULE.DB rows outside loopdevices/"
write src/paneldb/PlantedEdit.cpp 'UPDATE of CABINET.DB rows outside cabinet/' \
  '    auto cabinets = std::make_unique<db::Table>(kWork, "CABINET.DB", session);' '    cabinets->Edit();'
expect[-1]="src/paneldb/PlantedEdit.cpp:3: UPDATE of CABINET.DB rows outside cabinet/"
write src/objects/PlantedEmpty.cpp 'DELETE of ASM.DB rows outside cabinet/' \
  '    db::Table t;' '    t.SetTableName("ASM.DB");' '    t.EmptyTable();'
expect[-1]="src/objects/PlantedEmpty.cpp:4: DELETE of ASM.DB rows outside cabinet/"
# A file allowed to delete the objects (by an allowance of its own in the copy's list) deletes them, but may
# not insert them, update the voice messages nor insert task rows; the owner's own folder inserts
# memberships.
plant src/reports/PlantedAllowed.cpp '// planted' '    Exec("DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1", {c});' \
  '    Exec("INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\") VALUES (?1)", {c});' \
  '    Exec("UPDATE \"SOUNDMSG.DB\" SET \"MSG Label\" = ?2 WHERE \"MSG Number\" = ?1", {n, l});' \
  '    Exec("INSERT INTO \"ACTVERS.DB\" (\"Data Type\") VALUES (?1)", {t});'
printf '%s\n' 'allow reports/PlantedAllowed.cpp  OBJECT.DB  DELETE' >>"$work/scripts/owned-tables.txt"
expect+=("src/reports/PlantedAllowed.cpp:3: INSERT of OBJECT.DB" "src/reports/PlantedAllowed.cpp:4: UPDATE of SOUNDMSG.DB"
  "src/reports/PlantedAllowed.cpp:5: INSERT of ACTVERS.DB")
printf '%s\n' '    Exec("INSERT INTO \"LOGICDEV.DB\" (" + logicdevfield::kGroupDov + ") VALUES (?1)", {g});' \
  >>"$work/src/core/RowMaintenance.cpp"

# Field names of shared tables spelled in SQL.
field() {  # field <file> <name> <line>...: a planted literal the check must report at line 2
  plant "$1" '// planted' "${@:3}"
  expect+=("$1:2: field \"$2\" of a shared table")
}
field src/reports/PlantedField.cpp 'Label Edit' \
  '    db::Query q(kWork, "SELECT \"Label Edit\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1", session);'
field src/reports/PlantedRawField.cpp 'DOV Label' '    db::Query q(kWork, R"(SELECT "DOV Label" FROM "DOV.DB")", session);'
field src/comms/PlantedAlias.cpp 'Rail Segment' '        "d.\"Rail Segment\", "'
field src/cabinet/PlantedOwnerField.cpp 'Rail Segment' '    Exec("DELETE FROM \"DOV.DB\" WHERE \"Rail Segment\" = ?1", {r});'
field src/loopdevices/PlantedSensor.cpp 'Supervisory_duct_detector' \
  '    Exec("UPDATE \"SENSOR.DB\" SET \"Supervisory_duct_detector\" = 0", {});'

# Allowed: none of these may be reported.
plant src/cabinet/PlantedMessage.cpp '    Say("Type it in the \"DOV Label\" column of its row on the Modules page.");'
plant src/reports/PlantedGeneric.cpp '    db::Query q(kWork, "SELECT \"Cabinet Number\", \"Model\" FROM \"LPC.DB\"", session);'
plant src/reports/PlantedConstant.cpp '    db::Query q(kWork, "SELECT " + dovfield::kDovLabel + " FROM \"DOV.DB\"", session);' \
  '    // SELECT \"Label Edit\" FROM \"OBJECT.DB\" is what the statement above would be for the objects.'
plant src/workspace/ConversionStepsFields.cpp '    Exec("ALTER TABLE \"DOV.DB\" ADD \"Rail Segment\" SMALLINT", {});'
plant src/objects/PlantedSelect.cpp '    Exec("UPDATE \"LOGICDEV.DB\" SET \"Queue Type\" = ?1", {q});'
plant src/reports/PlantedTable.cpp '    AddGlobal(r, MakeTable("PLANTED.DB", {Short("Resampled")}, {"Resampled"}));' \
  '    db::Query q(kWork, "SELECT \"Resampled\" FROM \"PLANTED.DB\"", session);'
plant src/core/PlantedOwner.cpp '    Exec("INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\") VALUES (?1)", {c});'
plant src/workspace/ConversionStepsPlanted.cpp '    Exec("DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1", {c});'
plant src/cabinet/PlantedComment.cpp '// Never INSERT INTO "OBJECT.DB" here: core writes the objects.' \
  '    Exec("INSERT INTO \"" + table + "\" VALUES (?1)", {c});  // a name put together at run time'
plant src/objects/PlantedReads.cpp '    db::Table objects("TAV_WORK", "OBJECT.DB", session);' '    objects.Open();' \
  '    db::Table groups("TAV_WORK", "GROUPS.DB", session);' '    groups.Append();' \
  '    Exec("INSERT INTO \"GROUPS.DB\" SELECT * FROM \"OBJECT.DB\"", {});'
printf '%s\n' 'allow reports/Gone.cpp  OBJECT.DB  DELETE' >>"$work/scripts/owned-tables.txt"
# The planted UPDATE of LOGICDEV.DB above is allowed by a line of its own, a table and a kind by name.
printf '%s\n' 'allow objects/PlantedSelect.cpp  LOGICDEV.DB  UPDATE' >>"$work/scripts/owned-tables.txt"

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
if grep -E 'PlantedAllowed.cpp:2|PlantedAllowed.cpp OBJECT|PlantedOwner[^F]|ConversionSteps|PlantedComment|PlantedReads|RowMaintenance|PlantedMessage|PlantedGeneric|PlantedConstant|PlantedSelect|PlantedTable' <<<"$output"; then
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
