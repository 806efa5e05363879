#!/usr/bin/env bash
# The layer check on a copy of the tree with one crossing planted for each of its rules: each crossing (one also
# written in angle brackets, and paths through ".." or ".") is reported with its reason and the check fails, the allowed includes planted beside them are not
# reported, a declared dependency that nothing uses and a library the tests link without using it are
# named, a library linked or a header copied or reached by a road of the build's own CMakeLists.txt files is
# refused, and a cycle planted in the declarations stops the check. Planted library folders (plantlow, plantmid, ...) keep the cases independent of how
# the real folders' declarations change.
# The spellings of an include that the compiler follows and a reading of the text does not (a macro, a
# symbolic link to another folder, an included file that is no .h or .cpp, a header generated from a .h.in,
# a directive written across a comment or a line continuation) are each refused by the text check; and the
# check of what the compiler read (--deps) finds the other layer's header behind each of them in the
# dependencies the compiler itself writes for the planted files.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$root/scripts/check-layers.sh" "$work/scripts/"
cp -r "$root/src" "$root/tests" "$work/"

plant() {  # plant <file> <line>...: a file of the copy with these lines
  mkdir -p "$(dirname "$work/$1")"
  printf '%s\n' "${@:2}" >"$work/$1"
}

plant src/plantlow/CMakeLists.txt 'qor_subsystem(plantlow DEPENDS qor_core FORMS_DEPENDS qor_core_forms)'
plant src/plantwin/CMakeLists.txt 'qor_subsystem(plantwin DEPENDS qor_core FORMS_DEPENDS qor_core_forms)'
plant src/plantidle/CMakeLists.txt 'qor_subsystem(plantidle DEPENDS qor_core)'
plant src/plantmid/CMakeLists.txt '# A library with a logic dependency, a window dependency and one it never uses.' \
  'qor_subsystem(plantmid DEPENDS qor_core qor_plantlow qor_plantidle' \
  '              FORMS_DEPENDS qor_core_forms qor_plantwin_forms qor_plantidle_forms)'

# Allowed: none of these may be reported.
plant src/plantmid/Fine.cpp '#include "plantlow/Low.h"' '#include "core/ObjectRows.h"' '#include "platform/db/Query.h"' \
  '#include <sys/stat.h>' '#include <core/ObjectKinds.h>'
plant src/plantmid/forms/Fine.cpp '#include <QWidget>' '#include "plantwin/forms/WinForm.h"' '#include "plantwin/Win.h"' \
  '#include "plantlow/Low.h"' '#include "plantmid/forms/Other.h"' '#include "core/forms/QtText.h"'
plant src/compare/run/PlantedFine.cpp '#include "compare/engine/Anything.h"'
plant src/servers/dax/PlantedFine.cpp '#include "servers/nlp/Anything.h"' '#include "servers/pim/Anything.h"'
# What a folder's test target links, its tests may use though the folder's logic does not declare it.
plant tests/plantmid/CMakeLists.txt 'qor_subsystem_tests(plantmid)' \
  'target_link_libraries(qor_plantmid_tests PRIVATE qor_plantwin qor_plantidle)'
plant tests/plantmid/PlantedFine.cpp '#include "plantwin/Win.h"'
plant tests/servers/PlantedFine.cpp '#include "servers/dax/Anything.h"' '#include "servers/nlp/Anything.h"' \
  '#include "support/TempDir.h"'

# One crossing per rule: file:line, then a part of the reason the check must give.
expect=()
crossing() {  # crossing <file> <include line> <reason fragment>
  plant "$1" '// planted' "$2"
  expect+=("$1:2: $2|$3")
}
crossing src/platform/db/PlantedCrossing.cpp '#include "core/ObjectRows.h"' 'platform includes only platform/'
crossing src/plantmid/PlantedQt.cpp '#include <QString>' 'Qt outside forms/ and controls/'
crossing src/plantmid/PlantedWindow.cpp '#include "plantmid/forms/Other.h"' 'a window header outside forms/ and controls/'
crossing src/plantmid/PlantedUndeclared.cpp '#include "rules/RuleTables.h"' 'plantmid includes only'
crossing src/plantmid/PlantedAngle.cpp '#include <compare/report/ReportObjects.h>' 'plantmid includes only'
crossing src/platform/fs/PlantedAngle.cpp '#include <core/ObjectRows.h>' 'platform includes only platform/'
crossing src/plantmid/PlantedWindowsOnly.cpp '#include "plantwin/Win.h"' \
  'plantmid declares plantwin only for its windows (FORMS_DEPENDS)'
crossing src/plantmid/forms/PlantedWindowHeader.cpp '#include "plantlow/forms/LowForm.h"' \
  'a window header of plantlow needs qor_plantlow_forms'
crossing src/compare/engine/PlantedSibling.cpp '#include "compare/run/CompareRun.h"' 'compare/engine includes only'
crossing src/servers/nlp/PlantedSibling.cpp '#include "servers/dax/DaxObject.h"' 'servers/nlp includes only'
crossing tests/rules/PlantedTest.cpp '#include "paneldb/PanelBuild.h"' 'rules includes only'
crossing tests/servers/PlantedTest.cpp '#include "comms/TaskList.h"' 'servers/dax includes only'
# A path the compiler walks through ".." or "." names the folder it ends in, not the one it starts with.
crossing src/audio/PlantedClimb.cpp '#include "core/../workspace/CopyEngine.h"' 'without . or ..'
crossing src/platform/db/PlantedClimb.cpp '#include "platform/../core/ObjectRows.h"' 'without . or ..'
crossing src/plantmid/PlantedClimb.cpp '#include <audio/../cabinet/CabinetList.h>' 'without . or ..'
crossing src/plantmid/PlantedBeside.cpp '#include "../cabinet/CabinetList.h"' 'without . or ..'
crossing src/plantmid/PlantedDot.cpp '#include "./plantlow/../../cabinet/CabinetList.h"' 'without . or ..'
crossing tests/rules/PlantedClimb.cpp '#include <../src/paneldb/PanelBuild.h>' 'without . or ..'

# The spellings the compiler reads otherwise than the text shows, each refused where it stands
# (file:line of the directive, or the link).
refused() {  # refused <where> <reason fragment>
  expect+=("$1|$2")
}
plant src/plantlow/Low.h '#pragma once' '#include "core/ObjectKinds.h"'
plant src/plantmid/PlantedMacro.cpp '// planted' '#define PLANTED_HEADER "cabinet/CabinetList.h"' \
  '#include PLANTED_HEADER'
refused src/plantmid/PlantedMacro.cpp:3: 'an include the check cannot read'
ln -s ../cabinet "$work/src/plantmid/linked"
plant src/plantmid/PlantedLink.cpp '#include "plantmid/linked/CabinetList.h"'
refused 'src/plantmid/linked: -> ../cabinet' 'a symbolic link in the tree'
plant src/plantmid/PlantedInline.ipp '// planted' '#include "cabinet/CabinetList.h"'
plant src/plantmid/PlantedInline.cpp '#include "plantmid/PlantedInline.ipp"'
refused src/plantmid/PlantedInline.ipp:2: 'plantmid includes only'
plant src/plantmid/PlantedGenerated.h.in '// planted' '#pragma once' '#include "cabinet/CabinetList.h"' \
  '#include "@PLANTED_HEADER@"'
plant src/plantmid/PlantedGenerated.cpp '#include "plantmid/PlantedGenerated.h"'
refused src/plantmid/PlantedGenerated.h.in:3: 'plantmid includes only'
refused src/plantmid/PlantedGenerated.h.in:4: 'an include the check cannot read'
plant src/plantmid/PlantedComment.cpp '// planted' '#/* planted */include "cabinet/CabinetList.h"' \
  '# include /* a comment over' '   two lines */ "rules/RuleTables.h"'
refused src/plantmid/PlantedComment.cpp:2: 'plantmid includes only'
refused src/plantmid/PlantedComment.cpp:3: 'plantmid includes only'
plant src/plantmid/PlantedContinued.cpp '// planted' '#include \' '"cabinet/CabinetList.h"' '#inc\' \
  'lude "rules/RuleTables.h"' '%:include "paneldb/BabTable.h"'
refused src/plantmid/PlantedContinued.cpp:2: 'plantmid includes only'
refused src/plantmid/PlantedContinued.cpp:4: 'plantmid includes only'
refused src/plantmid/PlantedContinued.cpp:6: 'plantmid includes only'
# The build's own roads: a library linked where the check did not read the links (upward from the platform,
# from a program's CMakeLists.txt onto a library it does not make, a program's library linked by a library
# folder), another folder's file copied into the build at configure time, an include folder inside src/.
cmake_road() {  # cmake_road <CMakeLists.txt> <call> <reason fragment>
  printf '%s\n' "$2" >>"$work/$1"
  local words=$2
  words=${words/(/ }
  expect+=("$1: ${words%)}|$3")
}
cmake_road src/platform/fs/CMakeLists.txt 'target_link_libraries(qor_platform_fs PRIVATE qor_core)' \
  'a platform library links only platform libraries'
cmake_road src/apps/CMakeLists.txt 'target_link_libraries(qor_plantlow PUBLIC qor_plantmid)' \
  'the links of qor_plantlow are declared in src/plantlow/CMakeLists.txt'
cmake_road src/plantidle/CMakeLists.txt 'target_link_libraries(qor_plantidle PRIVATE qor_product_subsystems)' \
  "a library links no program's library"
plant src/plantwin/WinOnly.h '#pragma once' '// planted: a header of the windows of plantwin alone'
cmake_road src/plantmid/CMakeLists.txt \
  'configure_file(${CMAKE_SOURCE_DIR}/src/plantwin/WinOnly.h ${CMAKE_BINARY_DIR}/generated/plantmid/Copied.h COPYONLY)' \
  'a copy of src/plantwin/WinOnly.h made in the build'
cmake_road src/plantmid/CMakeLists.txt \
  'file(COPY ../cabinet/CabinetList.h DESTINATION ${CMAKE_BINARY_DIR}/generated/plantmid)' \
  'a copy of src/cabinet/CabinetList.h made in the build'
cmake_road src/plantmid/CMakeLists.txt 'target_include_directories(qor_plantmid PRIVATE ${CMAKE_SOURCE_DIR}/src/cabinet)' \
  'an include folder inside src/cabinet'
# Its include names plantmid's own folder in the build: only what the compiler read shows whose it is.
plant src/plantmid/PlantedCopied.cpp '#include "plantmid/Copied.h"'
# What a comment holds is no include: the compiler never reads it.
plant src/plantmid/PlantedFineCommentedOut.cpp '/* #include "cabinet/CabinetList.h"' \
  '#include "cabinet/CabinetList.h" */' '// #include "rules/RuleTables.h"' \
  'const char* kGlob = "/*"; // #include "rules/RuleTables.h"' '#include "plantlow/Low.h"'

status=0
output=$(bash "$work/scripts/check-layers.sh" 2>&1) || status=$?
failed=0
if [ "$status" -ne 1 ]; then
  echo "FAIL: the check exited with $status, not 1"
  failed=1
fi
for e in "${expect[@]}"; do
  line=${e%%|*}
  # A planted directive is reported as the compiler reads it, so the text of a refused spelling may differ.
  reason=${e#*|}
  if ! grep -F -- "$line" <<<"$output" | grep -qF -- "$reason"; then
    echo "FAIL: not reported as \"$reason\": $line"
    failed=1
  fi
done
if grep -E 'Planted?Fine|plantmid/Fine|plantmid/forms/Fine' <<<"$output"; then
  echo "FAIL: an allowed include was reported"
  failed=1
fi
for note in 'plantmid declares qor_plantidle, which no file of plantmid uses' \
  'plantmid declares qor_plantidle_forms for its windows, which no window of plantmid uses' \
  'the tests of plantmid link qor_plantidle, which no test of plantmid uses'; do
  if ! grep -qF -- "$note" <<<"$output"; then
    echo "FAIL: the unused declaration is not named: $note"
    failed=1
  fi
done
for used in 'declares qor_plantlow,' 'declares qor_plantwin_forms' 'link qor_plantwin,'; do
  if grep -F -- "$used" <<<"$output"; then
    echo "FAIL: a declaration in use is named as unused"
    failed=1
  fi
done

# What the compiler read: its own dependency files for the planted spellings, as ninja keeps them for a build,
# each object under the planted library's target. Every one reaches a header of another layer; the allowed
# file reaches only what plantmid declares.
build="$work/build"
mkdir -p "$build/generated/plantmid" "$work/fake-ninja"
sed 's|@PLANTED_HEADER@|rules/RuleTables.h|' "$work/src/plantmid/PlantedGenerated.h.in" \
  >"$build/generated/plantmid/PlantedGenerated.h"
: >"$build/deps.txt"
deps_expect=()
for source in PlantedMacro PlantedLink PlantedInline PlantedGenerated PlantedComment PlantedContinued \
  PlantedFineCommentedOut; do
  object="src/plantmid/CMakeFiles/qor_plantmid.dir/$source.cpp.o"
  if ! deps=$(cd "$build" && ${CXX:-c++} -std=c++20 -MM -MG -MT "$object" -I ../src -I ../tests -I generated \
    -iquote .. "../src/plantmid/$source.cpp" 2>&1); then
    echo "FAIL: the compiler cannot read the planted $source.cpp: $deps"
    failed=1
    continue
  fi
  # "object: a b \" lines become ninja's "object: #deps N, ..." and one header a line.
  tr -d '\\\n' <<<"$deps" | awk '{ sub(/^[^:]*:/, ""); printf "%s: #deps %d, deps mtime 1 (VALID)\n", obj, NF
                                   for (i = 1; i <= NF; i++) print "    " $i; print "" }' obj="$object" >>"$build/deps.txt"
  [[ $source == PlantedFine* ]] || deps_expect+=("$object: reads src/cabinet/CabinetList.h")
done
deps_expect+=("PlantedGenerated.cpp.o: reads src/rules/RuleTables.h" "PlantedComment.cpp.o: reads src/rules/RuleTables.h"
  "PlantedContinued.cpp.o: reads src/paneldb/BabTable.h")
# The copy configure_file made of another folder's header is judged as the header it copies.
cp "$work/src/plantwin/WinOnly.h" "$build/generated/plantmid/Copied.h"
object="src/plantmid/CMakeFiles/qor_plantmid.dir/PlantedCopied.cpp.o"
printf '%s: #deps 2, deps mtime 1 (VALID)\n    ../src/plantmid/PlantedCopied.cpp\n    generated/plantmid/Copied.h\n\n' \
  "$object" >>"$build/deps.txt"
deps_expect+=("$object: reads src/plantwin/WinOnly.h")
printf '#!/usr/bin/env bash\ncat "$2/deps.txt"\n' >"$work/fake-ninja/ninja"
chmod +x "$work/fake-ninja/ninja"
status=0
deps_output=$(PATH="$work/fake-ninja:$PATH" bash "$work/scripts/check-layers.sh" --deps "$build" 2>&1) || status=$?
if [ "$status" -ne 1 ]; then
  echo "FAIL: the check of what the compiler read exited with $status, not 1"
  failed=1
fi
for e in "${deps_expect[@]}"; do
  if ! grep -F -- "$e" <<<"$deps_output" | grep -qF 'the logic of plantmid reaches only'; then
    echo "FAIL: not reported from what the compiler read: $e"
    failed=1
  fi
done
if grep -F 'PlantedFine' <<<"$deps_output"; then
  echo "FAIL: an allowed read was reported"
  failed=1
fi

# A cycle in the declarations stops the check before it reads any include.
plant src/plantlow/CMakeLists.txt 'qor_subsystem(plantlow DEPENDS qor_core qor_plantmid)'
status=0
output=$(bash "$work/scripts/check-layers.sh" 2>&1) || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'form a cycle:.*plantlow->plantmid\|form a cycle:.*plantmid->plantlow' <<<"$output"; then
  echo "FAIL: the planted cycle was not refused (exit $status): $output"
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "--- the check's output on the planted tree:"
  bash "$work/scripts/check-layers.sh" 2>&1 || true
  echo "--- the check of what the compiler read:"
  echo "$deps_output"
  exit 1
fi
echo "check-layers caught every planted crossing and the planted cycle."
