#!/usr/bin/env bash
# Runs every bench of a build one after the other, each at its default sizes, and prints for each its
# bound lines and its exit status (0 every bound kept, 1 a bound broken, 2 a run failed); exits 1 when
# one did not pass. A bench's whole output goes to LOGDIR/<bench>.log.
#
#   scripts/run-benches.sh [-p PRESET] [-d BENCHDIR] [-l LOGDIR] [PATTERN ...]
#
# PRESET (release) names the build; BENCHDIR, the folder of the bench programs, overrides it (a copy of an
# earlier build, to measure before and after side by side). PATTERNs (extended regular expressions) pick
# the benches by name. The benches time files on disk as the user's projects lie: TMPDIR stays as it is.
# Other work on the machine lengthens the times: `uptime` is printed before each bench.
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

mapfile -t benches < <(find "$bench_dir" -type f -executable -name 'qor_*' | sort)
[ "${#benches[@]}" -gt 0 ] || { echo "no bench programs in $bench_dir" >&2; exit 2; }
failed=0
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
  grep -E 'bound [0-9.]+x (kept|BROKEN)|^FAILED' "$log_dir/$name.log" | sed 's/^/   /'
  echo "   exit $status after $(($(date +%s) - start)) s"
  [ "$status" = 0 ] || failed=1
done
echo "logs: $log_dir"
exit "$failed"
