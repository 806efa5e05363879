#!/usr/bin/env bash
# A longer walk of the random user through every window of the program than the test run's, on a virtual X
# display with the openbox window manager (as the test run does it):
#
#   scripts/random-input.sh [SEED] [EVENTS] [ENTRY]
#
# SEED (default: a random one, printed) chooses the keys and clicks; EVENTS (default 600) is the number of
# random steps in the windows of each menu entry; ENTRY (a menu entry's component name, such as EditRule1)
# walks that entry alone. A run that fails prints the entry and seed to replay it with. The release build
# must be there (cmake --build --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
seed="${1:-$(( (RANDOM << 15 | RANDOM) % 1000000 + 1 ))}"
events="${2:-600}"
entry="${3:-}"
program=build/release/tests/apps/qor_program_tests
[ -x "$program" ] || { echo "build the release preset first: $program is missing" >&2; exit 2; }
echo "random input: seed $seed, $events events a window${entry:+, entry $entry}"
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb QOR_HOLD_TABLE_OWNERS=1 \
  QOR_RANDOM_SEED="$seed" QOR_RANDOM_EVENTS="$events" QOR_RANDOM_ENTRY="$entry" \
  xvfb-run -a -s "-screen 0 1366x768x24" bash tests/apps/with-window-manager.sh "$(command -v openbox)" \
  "$program" --gtest_filter='RandomInputUnderWindowManagerTest.RandomKeysAndClicksInEveryWindowLeaveTheProgramRunning'
