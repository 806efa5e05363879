#!/usr/bin/env bash
# Runs every bench of a build one after the other, each at its default sizes, and prints for each its
# bound lines and its exit status: 0 every bound kept, 1 a bound broken, 2 a run failed, 3 a line whose
# rounds could not decide it (the bound lies within the spread of its rounds even after the bench measured
# it again: the line sits at its bound, which is no pass). Exits 1 when one bench did not pass, and names
# them at the end. A bench's whole output goes to LOGDIR/<bench>.log.
#
#   scripts/run-benches.sh [-p PRESET] [-d BENCHDIR] [-l LOGDIR] [PATTERN ...]
#
# PRESET (release) names the build; BENCHDIR, the folder of the bench programs, overrides it (a copy of an
# earlier build, to measure before and after side by side). PATTERNs (extended regular expressions) pick
# the benches by name. The benches time files on disk as the user's projects lie: TMPDIR stays as it is.
# Other work on the machine lengthens the times: `uptime` is printed before each bench and at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
preset=release bench_dir= log_dir=
while getopts "p:d:l:" opt; do
  case "$opt" in
    p) preset="$OPTARG" ;;
    d) bench_dir="$OPTARG" ;;
    l) log_dir="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
bench_dir="${bench_dir:-build/$preset/bench}"
log_dir="${log_dir:-$(mktemp -d "${TMPDIR:-/tmp}/qor-benches.XXXXXX")}"
mkdir -p "$log_dir"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# The bench folder also holds the unit tests of the bound routines (qor_*_tests), which CTest runs: their
# planted BROKEN and FAILED lines are no bench's figures.
mapfile -t benches < <(find "$bench_dir" -type f -executable -name 'qor_*' ! -name '*_tests' | sort)
[ "${#benches[@]}" -gt 0 ] || { echo "no bench programs in $bench_dir" >&2; exit 2; }
failed=0 not_passed=()
for bench in "${benches[@]}"; do
  name="$(basename "$bench")"
  if [ $# -gt 0 ]; then
    picked=0
    for pattern in "$@"; do [[ "$name" =~ $pattern ]] && picked=1; done
    [ "$picked" = 1 ] || continue
  fi
  echo "== $name ($(uptime | sed 's/.*load average: /load /'))"
  start=$(date +%s)
  "$bench" >"$log_dir/$name.log" 2>&1
  status=$?
  grep -E 'bound [0-9.]+x (kept|BROKEN|INCONCLUSIVE)|^  [^ ].*: [0-9.]+ s \(spread|^FAILED' "$log_dir/$name.log" |
    sed 's/\x1b\[[0-9;]*m//g; s/^ */   /'
  case "$status" in
    0) verdict="every bound kept" ;;
    1) verdict="a bound BROKEN" ;;
    2) verdict="a run FAILED" ;;
    3) verdict="a line INCONCLUSIVE: it sits at its bound" ;;
    *) verdict="ended abnormally" ;;
  esac
  echo "   exit $status ($verdict) after $(($(date +%s) - start)) s"
  if [ "$status" != 0 ]; then
    failed=1
    not_passed+=("$name ($verdict)")
  fi
done
echo "== done ($(uptime | sed 's/.*load average: /load /'))"
for n in "${not_passed[@]}"; do echo "not passed: $n"; done
echo "logs: $log_dir"
exit "$failed"
