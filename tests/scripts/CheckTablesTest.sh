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
# that another table also has (unless the text shows it is a shared table's, below), a field named through
# its constant, a comment, the conversion steps and an UPDATE written outside its owner (held by the first
# pass) are not; nor is a code example of CONTRIBUTING.md, planted in several folders as a reader copies it.
# A name other tables have too is reported where it is a shared table's: in SQL that names shared tables only,
# after a shared table's alias, in a filter of a table opened on one, read through FieldByName of a table,
# query or member opened on one, in a condition kept aside for such a statement, in a loop over shared table
# names, and a name no other table has in a filter's brackets; the same name of another table (read from it,
# in a statement that also names another table, unqualified, beside a table name that is only compared with),
# of a table the function did not open, and through a constant is not. The folders not yet held are read only
# with --all, which never reads the conversion steps and routines.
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
plant src/reports/PlantedAllowed.cpp '// planted' '    Exec("DELETE FROM \"OBJECT.DB\" WHERE " + objectfield::kCabinetNumber + " = ?1", {c});' \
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

# Field names other tables have too, where the text shows a shared table's field.
shared() {  # shared <file> <line> <name> <table> <line>...: a planted literal the check must report at <line>
  plant "$1" '// planted' "${@:5}"
  expect+=("$1:$2: field \"$3\" of $4.DB")
}
shared src/comms/PlantedSharedSql.cpp 2 'Cabinet Number' ACTVERS \
  '    auto q = Open("SELECT \"Status\" FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = ?1", {c});'
shared src/comms/PlantedSharedAlias.cpp 3 'Slot Position' DOV \
  '    db::Query q(kWork, "SELECT l.\"Version\" FROM \"LPC.DB\" l JOIN \"DOV.DB\" d ON "' \
  '                       "d.\"Slot Position\" = l.\"Slot Position\" AND l.\"Cabinet Number\" = ?1", session);'
shared src/compare/PlantedSharedReader.cpp 4 'Tav Index' OBJECT \
  '    db::Table objects(kWork, "OBJECT.DB", session);' '    objects.Open();' \
  '    const int kind = objects.FieldByName("Tav Index").AsInteger();'
shared src/compare/PlantedSharedFilter.cpp 3 'Function Flag' DOV \
  '    auto modules = std::make_unique<db::Table>(kWork, "DOV.DB", session);' \
  '    modules->SetFilter("[Function Flag] = \x27L\x27");'
plant src/compare/PlantedHeldFilter.cpp '// planted' \
  '    static constexpr auto pseudo = "([Device Address] <> 0 And [Label Edit] = FALSE)";'
expect+=('src/compare/PlantedHeldFilter.cpp:2: field "Label Edit" of a shared table spelled as a literal in a statement')
shared src/loopdevices/PlantedSharedWhere.cpp 3 'Device Address' SENSOR \
  'void Remove(int a) {' '    const std::string where = " WHERE \"Device Address\" = ?1";' \
  '    Exec("DELETE FROM \"SENSOR.DB\"" + where, {a});' '}'
shared src/loopdevices/PlantedSharedLoop.cpp 3 'Loop Number' MODULE \
  '    for (const char* t : {"MODULE.DB", "SENSOR.DB"}) {' \
  '        Exec(std::string("SELECT \"Loop Number\" FROM \"") + t + "\"", {});' '    }'
shared src/core/PlantedSharedMember.cpp 6 'DOV Address' OBJECT \
  'Points::Points(const std::string& work, db::Session& s)' '    : objects_(work, "OBJECT.DB", s), pseudo_(work, "Pseudo.DB", s) {}' \
  '' 'int Points::Dov() {' '    return objects_.FieldByName("DOV Address").AsInteger();' \
  '    // pseudo_.FieldByName("DOV Address") is the library table'"'"'s' '}'
plant src/rules/PlantedSharedAllowed.cpp '    db::Table lpc(kWork, "LPC.DB", session);' \
  '    const int cabinet = lpc.FieldByName("Cabinet Number").AsInteger();' \
  '    Exec("SELECT \"Cabinet Number\" FROM \"LPC.DB\" WHERE \"Slot Position\" IN (SELECT " + ofield::kSlotPosition +' \
  '         " FROM \"OBJECT.DB\" WHERE \"Tav Index\" = ?1)", {t});' \
  '    auto modules = Open("SELECT " + dovfield::kDovType + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1");' \
  '    q.SetFilter("[Cabinet Number] = 1");  // a table this function did not open' \
  '    // SELECT \"Cabinet Number\" FROM \"OBJECT.DB\"'
plant src/comms/PlantedSharedCompared.cpp 'std::string MemberWhere(const Kind& kind) {' \
  '    return kind.memberTable == "LOGICDEV.DB" ? std::string(logicdevfield::kGroupAddress + " = ?1")' \
  '                                             : std::string("\"Group Address\" = ?1");' '}'
# Every folder is held; the conversion steps and routines never are.
plant src/reports/PlantedReportsField.cpp '// planted' '    Exec("SELECT \"Tav Index\" FROM \"OBJECT.DB\"", {});'
plant src/workspace/ConversionRoutines.cpp '    Exec("SELECT \"Tav Index\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 1", {});'
plant src/workspace/ConversionStepsShared.cpp '    Exec("SELECT \"Tav Index\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 1", {});'

# Allowed: none of these may be reported.
plant src/cabinet/PlantedMessage.cpp '    Say("Type it in the \"DOV Label\" column of its row on the Modules page.");'
plant src/reports/PlantedGeneric.cpp '    db::Query q(kWork, "SELECT \"Cabinet Number\", \"Model\" FROM \"LPC.DB\"", session);'
plant src/reports/PlantedConstant.cpp '    db::Query q(kWork, "SELECT " + dovfield::kDovLabel + " FROM \"DOV.DB\"", session);' \
  '    // SELECT \"Label Edit\" FROM \"OBJECT.DB\" is what the statement above would be for the objects.'
plant src/workspace/ConversionStepsFields.cpp '    Exec("ALTER TABLE \"DOV.DB\" ADD \"Rail Segment\" SMALLINT", {});'
plant src/objects/PlantedSelect.cpp '    Exec("UPDATE \"LOGICDEV.DB\" SET \"Queue Type\" = ?1", {q});'
plant src/reports/PlantedTable.cpp '    AddGlobal(r, MakeTable("PLANTED.DB", {Short("Resampled")}, {"Resampled"}));' \
  '    db::Query q(kWork, "SELECT \"Resampled\" FROM \"PLANTED.DB\"", session);'
plant src/core/PlantedOwner.cpp '    Exec("INSERT INTO \"OBJECT.DB\" (" + objectfield::kCabinetNumber + ") VALUES (?1)", {c});'
plant src/workspace/ConversionStepsPlanted.cpp '    Exec("DELETE FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1", {c});'
plant src/cabinet/PlantedComment.cpp '// Never INSERT INTO "OBJECT.DB" here: core writes the objects.' \
  '    Exec("INSERT INTO \"" + table + "\" VALUES (?1)", {c});  // a name put together at run time'
plant src/objects/PlantedReads.cpp '    db::Table objects("TAV_WORK", "OBJECT.DB", session);' '    objects.Open();' \
  '    db::Table groups("TAV_WORK", "GROUPS.DB", session);' '    groups.Append();' \
  '    Exec("INSERT INTO \"GROUPS.DB\" SELECT * FROM \"OBJECT.DB\"", {});'
# The code examples of CONTRIBUTING.md, as a reader copies them into a routine of any folder, pass.
example=$(awk '/^ *```cpp$/ { inside = 1; next } /^ *```$/ { inside = 0 } inside' "$root/CONTRIBUTING.md" | sed 's/^  //')
if [ -z "$example" ]; then
  echo "FAIL: CONTRIBUTING.md has no code example to plant"
  exit 1
fi
for folder in comms workspace cabinet core reports; do
  plant "src/$folder/PlantedGuideExample.cpp" '// planted' 'void PlantedGuideExample(int cabinet, int slot) {' \
    "$example" '}'
done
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
if grep -E 'PlantedAllowed.cpp:2|PlantedAllowed.cpp OBJECT|PlantedOwner[^F]|ConversionSteps|ConversionRoutines|PlantedComment|PlantedReads|RowMaintenance|PlantedMessage|PlantedGeneric|PlantedConstant|PlantedSelect|PlantedTable|PlantedSharedAllowed|PlantedSharedCompared|PlantedSharedAlias.cpp:[^3]|PlantedSharedMember.cpp:7|PlantedGuideExample' <<<"$output"; then
  echo "FAIL: an allowed statement was reported"
  failed=1
fi
if ! grep -qF '"allow reports/Gone.cpp OBJECT.DB DELETE" in scripts/owned-tables.txt allows nothing' <<<"$output"; then
  echo "FAIL: the allowance that allows nothing is not named"
  failed=1
fi
if ! grep -qF 'src/reports/PlantedReportsField.cpp:2: field "Tav Index" of OBJECT.DB' <<<"$output"; then
  echo "FAIL: a folder's literal field name in a shared table's statement is not refused"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- the check's output on the planted tree:"
  echo "$output"
  exit 1
fi
echo "check-tables caught every planted write."
