#!/usr/bin/env bash
# The object-kind check on a copy of the tree with kinds spelled as numbers planted in it: each spelling (a
# comparison, a range, a kind read through a call, a number handed over or assigned as a kind, a case of a
# switch on a kind, SQL text in quotes, brackets, a bound field constant or an IN list) is reported and fails
# the check; the conversion steps, comments, named kinds, "nothing found" and the bounds of the library's
# range are not.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$root/scripts/check-kinds.sh" "$work/scripts/"
cp -r "$root/src" "$work/"

plant() {  # plant <file> <line>...: a file of the copy with these lines
  mkdir -p "$(dirname "$work/$1")"
  printf '%s\n' "${@:2}" >"$work/$1"
}

expect=()
spelled() {  # spelled <file> <line>: a planted kind the check must report at line 2
  plant "$1" '// planted' "$2"
  expect+=("$1:2:")
}
spelled src/loopdevices/PlantedEqual.cpp '    if (s.TavIndex == okind::kPhotoCo || s.TavIndex == 14) return;'
spelled src/rules/PlantedNotEqual.cpp '    if (o.tavIndex != 58) return 2;'
spelled src/paneldb/PlantedCall.cpp '    if (e < 0 || controller.GetTavIndex(loop, a) != 14) continue;'
spelled src/reports/PlantedRange.cpp '    const bool onOff = (tav >= 33 && tav <= 35);'
spelled src/loopdevices/PlantedSet.cpp '        s.SetTavIndex(13);'
spelled src/rules/PlantedList.cpp '    for (std::size_t h : objects.ByTavIndex({81}))'
spelled src/loopdevices/PlantedAssign.cpp '        row.tavIndex = 12;'
spelled src/cabinet/PlantedQuoted.cpp '    Exec("DELETE FROM \"HARDZONE.DB\" WHERE \"Tav Index\" = 14", {});'
spelled src/compare/PlantedBrackets.cpp '    table->SetFilter("[Tav Index] <> 113");'
spelled src/objects/PlantedField.cpp '    q.SetSQL("SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " IN (95, 99)");'
spelled src/cabinet/PlantedCoalesce.cpp '        "COALESCE(\"Tav Index\", 0) NOT IN (95, 96) THEN " +'
plant src/core/PlantedSwitch.cpp '// planted' 'int ModuleClass(int tavIndex) {' '    switch (tavIndex) {' \
  '        case okind::kTolkLoopController:' '            return 1;' '        case 68:' '            return 5;' \
  '    }' '    switch (day) {' '        case 3:' '            return 0;' '    }' '}'
expect+=("src/core/PlantedSwitch.cpp:6:")

# Allowed: none of these may be reported.
plant src/workspace/ConversionStepsPlanted.cpp '    Exec("UPDATE \"OBJECT.DB\" SET \"Tav Index\" = 75 WHERE \"Tav Index\" = 14", {});'
plant src/reports/PlantedAllowed.cpp '// A smoke detector with verification (Tav Index 14) is reported as such: tav == 14.' \
  '    if (tav == okind::kSmokeVerify) return;  // never tav == 14' \
  '    if (tav < 0 || tav > 255) return;' '    if (s.tavIndex != -1) return;' \
  '    q.SetSQL("SELECT 1 FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" BETWEEN 0 AND 255");' \
  '    q.SetSQL("[Tav Index] = " + db::SqlNumber<okind::kPartition>);' '    if (Kind == 1) return;'

status=0
output=$(bash "$work/scripts/check-kinds.sh" 2>&1) || status=$?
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
if grep -E 'ConversionStepsPlanted|PlantedAllowed|PlantedSwitch.cpp:(4|10):' <<<"$output"; then
  echo "FAIL: an allowed line was reported"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- the check's output on the planted tree:"
  echo "$output"
  exit 1
fi
echo "check-kinds caught every planted kind."
