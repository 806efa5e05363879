#!/usr/bin/env bash
# Fails when a source file includes across the layers:
#   - platform/<layer> includes only platform/;
#   - a library folder of src/ (each folder whose CMakeLists.txt makes a library: core, workspace, ...,
#     compare/engine, compare/run, servers/nlp, ...) includes only platform/, core/, its own folder and the
#     folders of the libraries it declares. Its logic files may use what its logic library declares
#     (qor_subsystem's DEPENDS, or target_link_libraries of that library); its windows (forms/,
#     controls/) may use that and what its window library declares (FORMS_DEPENDS); a window header of
#     another folder needs that folder's window library (qor_<x>_forms) among them. The declared graph
#     must be acyclic;
#   - only forms/ and controls/ folders (and platform/ui's Qt files) include Qt or another forms/ or
#     controls/ header;
#   - apps/ may include anything;
#   - a test includes what its folder's sources may (a test folder above several library folders, as
#     tests/servers is, what any of them may), plus what its folder's test targets link in
#     tests/<folder>/CMakeLists.txt (a library only the tests need is linked there instead of declared
#     for the folder's library), tests/support, its own test folder and the interfaces of the
#     deliverables in apps/.
# Prints every offending line as file:line: include (reason) and exits 1 when there is one. A declared
# dependency that no file (source or test) of the folder uses, and a library a folder's tests link that
# none of them uses, are printed as notes.
set -euo pipefail
cd "$(dirname "$0")/.."

deps_build=""
if [[ ${1:-} == --deps ]]; then
  deps_build=${2:?usage: check-layers.sh [--deps BUILD_FOLDER]}
fi

# The Qt files of platform/ui: the Qt prompt service and the main-window host interface.
qt_platform_files='^src/platform/ui/(QtPrompt|MdiHost)\.(h|cpp)$'
failures=0

# The CMake calls of a file, one per line: the command's name and its arguments, comments left out. A
# call's arguments may span lines; no call of a library folder nests parentheses inside its arguments.
cmake_calls() {
  awk '{ sub(/#.*/, ""); text = text " " $0 }
       END {
         while (match(text, /[A-Za-z_][A-Za-z0-9_]*[ \t]*\([^()]*\)/)) {
           call = substr(text, RSTART, RLENGTH)
           text = substr(text, RSTART + RLENGTH)
           sub(/[ \t]*\(/, " ", call)
           sub(/\)$/, "", call)
           gsub(/[ \t]+/, " ", call)
           print call
         }
       }' "$1"
}

# --- the library folders and what each declares ---
declare -A lib_unit lib_kind  # library -> its folder (under src/), and "logic" or "forms"
declare -A is_unit logic_decl forms_decl group
units=()
while IFS= read -r cm; do
  folder=${cm#src/}
  folder=${folder%/CMakeLists.txt}
  [[ $folder == apps || $folder == apps/* || $folder == platform || $folder == platform/* ]] && continue
  while read -r -a call; do
    [ "${#call[@]}" -ge 2 ] || continue
    case ${call[0]} in
      qor_subsystem)
        lib=qor_${call[1]}
        lib_unit[$lib]=$folder
        lib_kind[$lib]=logic
        lib_unit[${lib}_forms]=$folder
        lib_kind[${lib}_forms]=forms
        is_unit[$folder]=1
        mode=logic
        for w in "${call[@]:2}"; do
          case $w in
            DEPENDS) mode=logic ;;
            FORMS_DEPENDS) mode=forms ;;
            *) if [[ $mode == logic ]]; then logic_decl[$folder]+=" $w"; else forms_decl[$folder]+=" $w"; fi ;;
          esac
        done ;;
      qor_library | add_library)
        lib_unit[${call[1]}]=$folder
        lib_kind[${call[1]}]=logic
        is_unit[$folder]=1 ;;
      target_link_libraries)
        # What the folder's own library links is a declaration of it, as DEPENDS is.
        target=${call[1]}
        [[ ${lib_unit[$target]:-} == "$folder" ]] || continue
        for w in "${call[@]:2}"; do
          [[ $w == PUBLIC || $w == PRIVATE || $w == INTERFACE ]] && continue
          if [[ ${lib_kind[$target]} == logic ]]; then logic_decl[$folder]+=" $w"; else forms_decl[$folder]+=" $w"; fi
        done ;;
    esac
  done < <(cmake_calls "$cm")
  if [[ -n ${is_unit[$folder]:-} ]]; then
    units+=("$folder")
    # A folder above several library folders (compare/, servers/) groups them for its tests.
    [[ $folder == */* ]] && group[${folder%%/*}]+=" $folder"
  fi
done < <(find src -mindepth 2 -name CMakeLists.txt | sort)

# The folders each may use: its logic files (logic_units), its windows (forms_units) and the folders
# whose window headers its windows may include (window_units).
declare -A logic_units forms_units window_units
for u in "${units[@]}"; do
  logic_units[$u]=" "
  forms_units[$u]=" "
  window_units[$u]=" "
  for lib in ${logic_decl[$u]:-} ${forms_decl[$u]:-}; do
    y=${lib_unit[$lib]:-}
    [[ -z $y || $y == "$u" ]] && continue
    [[ ${forms_units[$u]} == *" $y "* ]] || forms_units[$u]+="$y "
    [[ ${lib_kind[$lib]} == forms && ${window_units[$u]} != *" $y "* ]] && window_units[$u]+="$y "
  done
  for lib in ${logic_decl[$u]:-}; do
    y=${lib_unit[$lib]:-}
    [[ -z $y || $y == "$u" ]] && continue
    [[ ${logic_units[$u]} == *" $y "* ]] || logic_units[$u]+="$y "
  done
done

# What the test targets of each folder link (qor_<x>_tests, qor_<x>_forms_tests) besides the folder's own
# libraries: the library folders its tests may use on top of what the folder declares.
declare -A test_units test_lib
while IFS= read -r cm; do
  while read -r -a call; do
    [[ ${call[0]} == target_link_libraries && ${#call[@]} -ge 3 && ${call[1]} == qor_*_tests ]] || continue
    u=${lib_unit[${call[1]%_tests}]:-}
    [ -n "$u" ] || continue
    for w in "${call[@]:2}"; do
      y=${lib_unit[$w]:-}
      [[ -z $y || $y == "$u" || $y == core ]] && continue
      [[ ${test_units[$u]:- } == *" $y "* ]] && continue
      test_units[$u]="${test_units[$u]:- }$y "
      test_lib["$u $y"]=$w
    done
  done < <(cmake_calls "$cm")
done < <(find tests -name CMakeLists.txt | sort)

# A cycle in the declared graph is refused: depth-first search with three colours.
declare -A colour
cycle=""
visit() {
  local node=$1
  colour[$node]=grey
  local next
  for next in ${forms_units[$node]:-}; do
    if [[ ${colour[$next]:-white} == grey ]]; then
      cycle="$cycle $node->$next"
    elif [[ ${colour[$next]:-white} == white ]]; then
      visit "$next"
    fi
  done
  colour[$node]=black
}
for node in "${units[@]}"; do
  [[ ${colour[$node]:-white} == white ]] && visit "$node"
done
if [ -n "$cycle" ]; then
  echo "check-layers: the declared library dependencies form a cycle:$cycle" >&2
  exit 1
fi

# --- what the compiler read (--deps BUILD_FOLDER) ---
# The text check reads includes as they are written; this reads the headers the compiler opened for each
# object of the build's libraries (ninja's record of the compiler's dependency files), so an include the
# text does not show (a spelling no check foresaw, a file generated at configure time) is judged too. An
# object of a library folder may have read, through any chain of includes, the headers of the folders its
# library declares and of what those declare in turn: a logic library the logic of those folders, a window
# library their windows as well, along its window declarations. The tests, the programs (apps/) and the
# benches are left to the text check.

# The folders reachable from the folders after the first argument through the edges in the array it names,
# themselves and core included, as " a b c ".
reach() {
  local -n edges=$1
  shift
  local -A seen=()
  local queue=("$@") u y
  while [ "${#queue[@]}" -gt 0 ]; do
    u=${queue[0]}
    queue=("${queue[@]:1}")
    [[ -n ${seen[$u]:-} ]] && continue
    seen[$u]=1
    for y in ${edges[$u]:-}; do queue+=("$y"); done
  done
  seen[core]=1
  echo " ${!seen[*]} "
}

deps_check() {
  local build=$1 root listing
  root=$(pwd)
  if ! listing=$(ninja -C "$build" -t deps 2>&1); then
    echo "check-layers: cannot read what the compiler read in $build: $listing" >&2
    exit 1
  fi
  # object <TAB> header, for every header not of the system (Qt's kept), once each.
  local pairs=()
  mapfile -t pairs < <(awk '/ #deps / { object = $1; sub(/:$/, "", object); next }
      /^    / { p = $1; if (p ~ /^\/usr\// && p !~ /\/qt6\//) next; print object "\t" p }' <<<"$listing" | sort -u)
  if [ "${#pairs[@]}" -eq 0 ]; then
    echo "check-layers: $build holds no record of what the compiler read: build it first." >&2
    exit 1
  fi
  # Each path as it really lies, relative to the tree (a symbolic link followed).
  local -A resolved=()
  local paths=() pair p
  for pair in "${pairs[@]}"; do
    p=${pair#*$'\t'}
    [[ $p == */qt6/* || -n ${resolved[$p]+set} ]] && continue
    resolved[$p]=""
    paths+=("$p")
  done
  local real=()
  mapfile -t real < <(cd "$build" && realpath -m --relative-to="$root" -- "${paths[@]}")
  local i
  for i in "${!paths[@]}"; do resolved[${paths[$i]}]=${real[$i]}; done
  # A file of the build that is a copy of one of src/ or tests/ (configure_file ... COPYONLY, file(COPY ...))
  # is judged as the file it copies: its include names the build's folder, its content is another folder's.
  local -A copy_of=() by_hash=()
  local built=() r h f
  for p in "${paths[@]}"; do
    r=${resolved[$p]}
    [[ -z $r || $r == src/* || $r == tests/* || $r == /* ]] && continue
    [ -s "$r" ] && built+=("$r")
  done
  if [ "${#built[@]}" -gt 0 ]; then
    while read -r h f; do by_hash[$h]=$f; done < <(find src tests -type f -size +0 -print0 | xargs -0 sha1sum)
    while read -r h f; do
      [[ -n ${by_hash[$h]:-} ]] && copy_of[$f]=${by_hash[$h]}
    done < <(sha1sum -- "${built[@]}")
  fi

  local -A logic_reach window_reach forms_reach told
  local object target u kind rel header to starts w y why copied objects=0 crossings=0 last=""
  for pair in "${pairs[@]}"; do
    object=${pair%%$'\t'*}
    p=${pair#*$'\t'}
    [[ $object == src/* ]] || continue
    target=${object#*/CMakeFiles/}
    target=${target%%.dir/*}
    if [[ $object == src/platform/* ]]; then
      u=platform kind=platform
    else
      u=${lib_unit[$target]:-}
      [ -n "$u" ] || continue
      kind=${lib_kind[$target]}
    fi
    [[ $object != "$last" ]] && objects=$((objects + 1)) && last=$object
    why="" copied=""
    if [[ $p == */qt6/* ]]; then
      [[ $kind == forms || $target == qor_platform_ui_qt ]] && continue
      header=$p
      why="Qt outside forms/ and controls/"
    else
      header=${resolved[$p]}
      if [[ -n ${copy_of[$header]:-} ]]; then
        copied=", read through its copy $header"
        header=${copy_of[$header]}
      fi
      case $header in
        src/*) rel=${header#src/} ;;
        tests/*) why="a library reads a test's file" ;;
        *) continue ;;  # the build's own generated files (their includes are read in turn), the system's
      esac
      if [ -z "$why" ]; then
        if [[ $kind == platform ]]; then
          [[ $rel == platform/* ]] && continue
          why="platform reads only platform/"
        elif [[ $rel == platform/* ]]; then
          continue
        elif [[ $rel == apps/* ]]; then
          why="a library reads a program's file"
        else
          unit_of "${rel%/*}"
          to=${unit:-${rel%%/*}}
          if [[ -z ${logic_reach[$u]+set} ]]; then
            logic_reach[$u]=$(reach logic_units "$u")
            window_reach[$u]=$(reach window_units "$u")
            starts=()
            for w in ${window_reach[$u]}; do
              starts+=("$w")
              for y in ${forms_units[$w]:-}; do starts+=("$y"); done
            done
            forms_reach[$u]=$(reach logic_units "${starts[@]}")
          fi
          if [[ $rel =~ (^|/)(forms|controls)/ ]]; then
            if [[ $kind == logic ]]; then
              why="a window header read by the logic of $u"
            elif [[ ${window_reach[$u]} != *" $to "* ]]; then
              why="the windows of $u reach the window headers of only${window_reach[$u]% }"
            fi
          elif [[ $kind == logic && ${logic_reach[$u]} != *" $to "* ]]; then
            why="the logic of $u reaches only platform/ and${logic_reach[$u]% }"
          elif [[ $kind == forms && ${forms_reach[$u]} != *" $to "* ]]; then
            why="the windows of $u reach only platform/ and${forms_reach[$u]% }"
          fi
          [ -z "$why" ] && continue
        fi
      fi
    fi
    [[ -n ${told["$object $header"]:-} ]] && continue
    told["$object $header"]=1
    echo "$build/$object: reads $header ($why$copied)"
    crossings=$((crossings + 1))
  done
  if [ "$crossings" -gt 0 ]; then
    echo "check-layers: the compiler read $crossings header(s) across the layers that no include the text check" \
      "reads shows: look for the spelling it cannot read (see CONTRIBUTING.md)." >&2
    exit 1
  fi
  echo "check-layers: every header the compiler read for the $objects objects of the libraries keeps to its layer."
}


# The library folder that holds a directory (relative to src/ or tests/): the deepest one above it.
declare -A dir_unit
unit_of() {
  local d=$1
  if [[ -z ${dir_unit[$d]+set} ]]; then
    local probe=$d found=""
    while [ -n "$probe" ]; do
      if [[ -n ${is_unit[$probe]:-} ]]; then
        found=$probe
        break
      fi
      [[ $probe == */* ]] && probe=${probe%/*} || probe=""
    done
    dir_unit[$d]=$found
  fi
  unit=${dir_unit[$d]}
}

fail() {
  echo "$1: $2 ($3)"
  failures=$((failures + 1))
}

if [ -n "$deps_build" ]; then
  deps_check "$deps_build"
  exit 0
fi

# --- the build's own roads: what the CMakeLists.txt files of src/ and tests/ make a library read ---
# A library's links are declared in its own folder: a platform library links only platform libraries, a
# library folder no program's library (apps/), and no other folder adds a link to a library it does not
# make (target_link_libraries accepts any target, so a program's or the platform's CMakeLists.txt could
# otherwise link core into the platform unseen). A file of src/ or tests/ copied into the build at configure
# time (configure_file, file(COPY ...), file(COPY_FILE ...), file(CREATE_LINK ...)) comes from the folder
# that copies it, since the copy's include names the build's folder and no text check sees whose header it
# is; and an include folder named into src/ or tests/ is their root, as every library has it.
declare -A made_in  # target -> the folder (under src/ or tests/) whose CMakeLists.txt makes it
cmake_files=()
mapfile -t cmake_files < <(find src tests -name CMakeLists.txt | sort)
for cm in "${cmake_files[@]}"; do
  folder=${cm%/CMakeLists.txt}
  while read -r -a call; do
    [ "${#call[@]}" -ge 2 ] || continue
    case ${call[0]} in
      qor_subsystem) made_in[qor_${call[1]}]=$folder made_in[qor_${call[1]}_forms]=$folder ;;
      qor_library | add_library | add_executable) made_in[${call[1]}]=$folder ;;
    esac
  done < <(cmake_calls "$cm")
done

# The path a CMake argument names, relative to the tree (a relative one taken in `folder`); empty when it
# names a variable the check cannot follow.
cmake_path() {
  local arg=$1 folder=$2
  arg=${arg//\"/}
  arg=${arg//'${CMAKE_SOURCE_DIR}'/.}
  arg=${arg//'${PROJECT_SOURCE_DIR}'/.}
  arg=${arg//'${CMAKE_CURRENT_SOURCE_DIR}'/$folder}
  arg=${arg//'${CMAKE_CURRENT_LIST_DIR}'/$folder}
  [[ $arg == *'${'* || $arg == *'$<'* ]] && return 0
  [[ $arg == /* ]] && { echo "$arg"; return 0; }
  [[ $arg == ./* || $arg == . ]] || arg=$folder/$arg
  realpath -m --relative-to=. -- "$arg"
}

for cm in "${cmake_files[@]}"; do
  folder=${cm%/CMakeLists.txt}
  while read -r -a call; do
    [ "${#call[@]}" -ge 2 ] || continue
    what="${call[*]}"
    case ${call[0]} in
      qor_subsystem | target_link_libraries)
        if [[ ${call[0]} == qor_subsystem ]]; then
          target=qor_${call[1]}
        else
          target=${call[1]}
        fi
        home=${made_in[$target]:-}
        [ -n "$home" ] || continue
        if [[ $home != "$folder" && $home != src/apps && $home != src/apps/* ]]; then
          fail "$cm" "$what" "the links of $target are declared in $home/CMakeLists.txt, the folder that makes it"
          continue
        fi
        for w in "${call[@]:2}"; do
          y=${made_in[$w]:-}
          [ -n "$y" ] || continue  # a package of the system, or a keyword
          if [[ $home == src/platform/* && $y != src/platform/* ]]; then
            fail "$cm" "$what" "a platform library links only platform libraries, not $w"
          elif [[ $home != src/apps && $home != src/apps/* && $home == src/* && ($y == src/apps || $y == src/apps/*) ]]; then
            fail "$cm" "$what" "a library links no program's library ($w, of $y)"
          fi
        done ;;
      configure_file | file)
        sources=()
        if [[ ${call[0]} == configure_file ]]; then
          sources=("${call[1]}")
        else
          case ${call[1]} in
            COPY | INSTALL)
              for w in "${call[@]:2}"; do
                [[ $w == DESTINATION ]] && break
                sources+=("$w")
              done ;;
            COPY_FILE | CREATE_LINK) sources=("${call[2]:-}") ;;
          esac
        fi
        for w in "${sources[@]}"; do
          [ -n "$w" ] || continue
          from=$(cmake_path "$w" "$folder")
          if [ -z "$from" ]; then
            fail "$cm" "$what" "a file copied at configure time is named through a variable the check cannot follow: name it"
          elif [[ ($from == src/* || $from == tests/*) && $from != "$folder"/* ]]; then
            fail "$cm" "$what" "a copy of $from made in the build: include that header by its own name, from its own folder"
          fi
        done ;;
      target_include_directories | include_directories)
        dirs=("${call[@]:1}")
        [[ ${call[0]} == target_include_directories ]] && dirs=("${call[@]:2}")
        for w in "${dirs[@]}"; do
          case $w in PUBLIC | PRIVATE | INTERFACE | SYSTEM | BEFORE | AFTER) continue ;; esac
          to=$(cmake_path "$w" "$folder")
          [[ -z $to || $to == src || $to == tests ]] && continue
          if [[ $to == src/* || $to == tests/* ]]; then
            fail "$cm" "$what" "an include folder inside $to: a project header is named from src/ or tests/ by its folders"
          fi
        done ;;
    esac
  done < <(cmake_calls "$cm")
done

declare -A used  # "<folder> <logic|forms|window> <used folder>" (and the same + " src" for a source file)

# An include directive as the compiler reads it: "#", "%:" (its other spelling), then include, include_next or
# import.
directive_re='^[[:space:]]*(#|%:)[[:space:]]*(include_next|include|import)([^A-Za-z0-9_]|$)[[:space:]]*'

# Every include directive of every text file of src/ and tests/ (not only .h and .cpp: a file of another
# name is included as readily, an .ipp or a .h.in from which a header is generated), as file:line:text, the
# directive as the compiler reads it: a line continued with a backslash joined to the next, comments (across
# lines too) read as a blank. The line is the one the directive starts on.
include_directives() {
  local files=()
  mapfile -d '' files < <(find src tests -type f ! -name CMakeLists.txt ! -name '*.sh' ! -name '*.md' -print0)
  [ "${#files[@]}" -gt 0 ] || return 0
  # Binary files (none is included) are left out.
  mapfile -t files < <(grep -lI '' -- "${files[@]}" || true)
  [ "${#files[@]}" -gt 0 ] || return 0
  awk -v directive="$directive_re" '
    FNR == 1 { incomment = 0; pending = ""; carrying = 0 }
    {
      line = $0
      if (pending != "") { line = pending line; start = pstart } else { start = FNR }
      pending = ""
      if (line ~ /\\$/) { pending = substr(line, 1, length(line) - 1); pstart = start; next }
      if (!incomment && index(line, "/*") == 0 && index(line, "//") == 0) {
        if (line ~ directive) print FILENAME ":" start ":" line
        next
      }
      # Comments become blanks; a quote opens a literal in which nothing is a comment. A line that ends in a
      # comment goes on after it, on the line where the comment ends.
      out = ""
      if (carrying) { out = carry; start = cstart }
      i = 1; n = length(line)
      while (i <= n) {
        if (incomment) {
          j = index(substr(line, i), "*/")
          if (j == 0) { i = n + 1; break }
          i += j + 1; incomment = 0; out = out " "
          continue
        }
        c = substr(line, i, 1)
        if (c == "\"" || c == "\047") {
          j = i + 1
          while (j <= n) {
            d = substr(line, j, 1)
            if (d == "\\") { j += 2; continue }
            if (d == c) break
            j++
          }
          out = out substr(line, i, j - i + 1); i = j + 1
          continue
        }
        two = substr(line, i, 2)
        if (two == "//") break
        if (two == "/*") { incomment = 1; i += 2; continue }
        out = out c; i++
      }
      if (incomment) { carry = out; cstart = start; carrying = 1; next }
      carrying = 0
      if (out ~ directive) print FILENAME ":" start ":" out
    }' "${files[@]}"
}

# A symbolic link in the tree takes the compiler into another folder while the path the check reads names
# this one: none is allowed.
while IFS= read -r link; do
  fail "$link" "-> $(readlink "$link")" "a symbolic link in the tree: the compiler follows it where the check cannot; name what it points to"
done < <(find src tests -type l | sort)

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
    dir=""
    [[ $rel == */* ]] && dir=${rel%/*}
    skip=0
    [[ $top == apps ]] && skip=1
    [[ $is_test == 1 && $top == support ]] && skip=1
    # The folders whose includes are "own": platform/<layer> for a platform layer, else the library
    # folder that holds the file (for a test folder above several of them, each of them).
    if [[ $top == platform ]]; then
      owns=${rel#platform/}
      owns=platform/${owns%%/*}
    else
      unit_of "$dir"
      if [ -n "$unit" ]; then
        owns=$unit
      elif [ -n "${group[$top]:-}" ]; then
        owns=${group[$top]# }
      else
        owns=$top
      fi
    fi
    windows=0
    [[ $rel =~ (^|/)(forms|controls)/ ]] && windows=1
    [[ $is_test == 0 && $file =~ $qt_platform_files ]] && windows=1
    [[ $is_test == 1 && ($rel =~ ^platform/ui/QtPrompt || $rel =~ ^support/QtApp) ]] && windows=1
  fi
  [[ $skip == 1 ]] && continue

  # What follows the directive ("#include", "# include", "%:include", "#include_next", "#import").
  [[ $text =~ $directive_re ]] || continue
  operand=${text:${#BASH_REMATCH[0]}}
  if [[ $operand =~ ^\<(Q[A-Za-z0-9_/]*(\.h)?)\> ]]; then
    [[ $windows == 1 ]] || fail "$file:$number" "$text" "Qt outside forms/ and controls/"
    continue
  fi
  # A header named through a macro, or a name the compiler would read otherwise than the text shows, is
  # no include the check can follow: it is refused rather than passed over.
  if ! [[ $operand =~ ^(\"[^\"]*\"|\<[^\>]*\>)[[:space:]]*$ ]]; then
    fail "$file:$number" "$text" "an include the check cannot read: name the header itself, in quotes"
    continue
  fi
  name=${operand#?}
  name=${name%%[\"\>]*}
  if ! [[ $name =~ ^[A-Za-z0-9_./+-]+$ ]]; then
    fail "$file:$number" "$text" "an include the check cannot read: name the header itself, in quotes"
    continue
  fi
  # A project header in angle brackets compiles too (src and tests are on the include path): it counts.
  if [[ ${operand:0:1} == '"' ]]; then
    target=$name
  elif [[ $name == */* ]] && [[ -d src/${name%%/*} || $name == support/* || /$name/ == */../* ]]; then
    target=$name
  else
    continue
  fi
  # The compiler walks a ".." or "." of the path: "core/../workspace/CopyEngine.h" is workspace's header,
  # and "../cabinet/CabinetList.h" is found beside the including file's folder. A project header is named
  # from src/ or tests/ by its folders alone, so that its first folder is the one it lies in.
  if [[ /$target/ == */../* || /$target/ == */./* ]]; then
    fail "$file:$number" "$text" "a project header is named from src/ or tests/ without . or .."
    continue
  fi
  [[ $target == */* ]] || continue  # a header of the same folder
  window_header=0
  [[ $target =~ (^|/)(forms|controls)/ ]] && window_header=1
  if [[ $window_header == 1 && $windows == 0 ]]; then
    fail "$file:$number" "$text" "a window header outside forms/ and controls/"
    continue
  fi
  case $target in
    platform/*)
      continue ;;
    support/* | apps/*)
      # A test may use the shared support and the C interface of a deliverable it checks.
      [[ $is_test == 1 ]] && continue ;;
  esac
  if [[ $top == platform ]]; then
    [[ $target == "$owns"/* ]] && continue
    fail "$file:$number" "$text" "platform includes only platform/"
    continue
  fi
  unit_of "${target%/*}"
  to=${unit:-${target%%/*}}
  [[ " $owns " == *" $to "* || $to == core ]] && continue

  allowed=0
  for o in $owns; do
    if [[ $windows == 1 && $window_header == 1 ]]; then
      list=${window_units[$o]:-} kind=window
    elif [[ $windows == 1 ]]; then
      list=${forms_units[$o]:-} kind=forms
    else
      list=${logic_units[$o]:-} kind=logic
    fi
    if [[ $list == *" $to "* ]]; then
      used["$o $kind $to"]=1
      [[ $is_test == 0 ]] && used["$o $kind $to src"]=1
      allowed=1
      break
    fi
  done
  [[ $allowed == 1 ]] && continue
  if [[ $is_test == 1 ]]; then
    for o in $owns; do
      if [[ ${test_units[$o]:-} == *" $to "* ]]; then
        used["$o test $to"]=1
        allowed=1
        break
      fi
    done
    [[ $allowed == 1 ]] && continue
  fi

  o=${owns%% *}
  if [[ $windows == 0 && ${forms_units[$o]:-} == *" $to "* ]]; then
    fail "$file:$number" "$text" "$o declares $to only for its windows (FORMS_DEPENDS); a logic file may use only DEPENDS"
  elif [[ $window_header == 1 && ${forms_units[$o]:-} == *" $to "* ]]; then
    fail "$file:$number" "$text" "a window header of $to needs qor_${to//\//_}_forms among what $o declares"
  else
    fail "$file:$number" "$text" "$o includes only platform/, core/, $o/ and what it declares (logic:${logic_units[$o]:- }windows:${forms_units[$o]:- })"
  fi
done < <(include_directives | sort -t: -k1,1 -s)

# Whether the windows of folder $1 use what library $2 (of folder $3), declared for them, brings; $4 is
# " src" to count the source files alone and "" to count the tests too. The windows' use of a folder's logic counts for the one
# library that alone brings it: the logic library when the windows declare it, else the window library
# (which links its logic).
window_edge_used() {
  local u=$1 lib=$2 y=$3 src=$4 other
  [[ ${lib_kind[$lib]} == forms && -n ${used["$u window $y$src"]:-} ]] && return 0
  [[ -n ${used["$u forms $y$src"]:-} && ${logic_units[$u]} != *" $y "* ]] || return 1
  [[ ${lib_kind[$lib]} == logic ]] && return 0
  for other in ${forms_decl[$u]}; do
    [[ ${lib_unit[$other]:-} == "$y" && ${lib_kind[$other]} == logic ]] && return 1
  done
  return 0
}

# Declared dependencies that no file of the folder uses (core and the platform are everyone's anyway).
for u in "${units[@]}"; do
  for lib in ${logic_decl[$u]:-}; do
    y=${lib_unit[$lib]:-}
    [[ -z $y || $y == "$u" || $y == core || ${lib_kind[$lib]} != logic ]] && continue
    [[ -n ${used["$u logic $y src"]:-} ]] && continue
    if [[ -n ${used["$u logic $y"]:-} ]]; then
      echo "check-layers: note: $u declares $lib, which only the tests of $u use"
    elif [[ -n ${used["$u forms $y"]:-} || -n ${used["$u window $y"]:-} ]]; then
      echo "check-layers: note: $u declares $lib, which only its windows use (FORMS_DEPENDS would do)"
    else
      echo "check-layers: note: $u declares $lib, which no file of $u uses"
    fi
  done
  for lib in ${forms_decl[$u]:-}; do
    y=${lib_unit[$lib]:-}
    [[ -z $y || $y == "$u" || $y == core ]] && continue
    if window_edge_used "$u" "$lib" "$y" " src"; then
      continue
    elif window_edge_used "$u" "$lib" "$y" ""; then
      echo "check-layers: note: $u declares $lib for its windows, which only the tests of $u use"
    else
      echo "check-layers: note: $u declares $lib for its windows, which no window of $u uses"
    fi
  done
  for y in ${test_units[$u]:-}; do
    [[ -n ${used["$u test $y"]:-} ]] && continue
    echo "check-layers: note: the tests of $u link ${test_lib["$u $y"]}, which no test of $u uses beyond what $u declares"
  done
done

if [ "$failures" -gt 0 ]; then
  echo "check-layers: $failures include(s) cross the layers (see CONTRIBUTING.md)." >&2
  exit 1
fi
echo "check-layers: every include keeps to its layer."
