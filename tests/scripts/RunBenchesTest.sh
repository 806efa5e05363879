#!/usr/bin/env bash
# The bench runner on a folder of planted benches, each saying its lines and leaving with one exit status:
# a run whose benches all keep their bounds passes; a broken bound, a failed run and a line its rounds could
# not decide each fail the whole run, are named at its end, and none of them hides another.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

plant() {  # plant <folder> <name> <status> <line>: a bench that prints the line and exits with the status
  mkdir -p "$work/$1"
  printf '#!/bin/sh\necho "%s"\necho "FAILED: planted" >&2\nexit %s\n' "$4" "$3" >"$work/$1/$2"
  [ "$3" = 2 ] || sed -i '/FAILED/d' "$work/$1/$2"
  chmod +x "$work/$1/$2"
}
kept='Delete one of 64 cabinets: 1.02x the floor (spread 0.95-1.04x, 5 rounds; 0.810 s against 0.793 s), bound 2.0x kept'
broken='Scan, 1000000 rows: 2.40x the floor (spread 2.30-2.55x, 15 rounds; 1.2 s against 0.5 s), bound 2.0x BROKEN'
undecided='Work list: 2.95x the floor (spread 2.80-3.10x, 15 rounds; 0.3 s against 0.1 s), bound 3.0x INCONCLUSIVE'
plant passing qor_a_bench 0 "$kept"
plant passing qor_b_bench 0 "  its commit: 0.144 s (spread 0.144-0.150 s, 5 rounds)"
# The bound routines' own unit tests, built beside the benches: they plant broken lines and are no bench.
plant passing qor_bench_bounds_tests 0 "$broken"
plant failing qor_a_bench 0 "$kept"
plant failing qor_b_bench 1 "$broken"
plant failing qor_c_bench 3 "$undecided"
plant failing qor_d_bench 2 "Import: 1.00x the floor"
plant undecided qor_a_bench 0 "$kept"
plant undecided qor_c_bench 3 "$undecided"

failures=0
run() {  # run <folder> <expected exit> <expected text>...: the runner's output must hold every text
  local out status=0
  out=$(bash "$root/scripts/run-benches.sh" -d "$work/$1" -l "$work/logs-$1" 2>&1) || status=$?
  if [ "$status" != "$2" ]; then
    echo "$1: the runner exited $status, not $2"
    failures=$((failures + 1))
  fi
  for text in "${@:3}"; do
    if ! grep -qF -- "$text" <<<"$out"; then
      echo "$1: no \"$text\" in:"
      echo "$out"
      failures=$((failures + 1))
    fi
  done
}
run passing 0 "$kept" "its commit: 0.144 s" "exit 0 (every bound kept)"
run failing 1 "$broken" "$undecided" "not passed: qor_b_bench (a bound BROKEN)" \
  "not passed: qor_c_bench (a line INCONCLUSIVE: it sits at its bound)" "not passed: qor_d_bench (a run FAILED)" \
  "FAILED: planted"
run undecided 1 "not passed: qor_c_bench (a line INCONCLUSIVE: it sits at its bound)"
if grep -q "qor_bench_bounds_tests\|BROKEN" < <(bash "$root/scripts/run-benches.sh" -d "$work/passing" -l "$work/logs-tests" 2>&1); then
  echo "the unit tests beside the benches are run as a bench"
  failures=$((failures + 1))
fi
if grep -q "not passed: qor_a_bench" < <(bash "$root/scripts/run-benches.sh" -d "$work/failing" -l "$work/logs-again" 2>&1); then
  echo "a bench that kept its bounds is named as not passed"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] && echo "run-benches: every planted outcome told"
exit "$((failures > 0))"
