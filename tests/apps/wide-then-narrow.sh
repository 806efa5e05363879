#!/usr/bin/env bash
# The user who moves between screens: the program is started on a 1920x1080 display, where every window is
# made as large as the screen and left (each one's place and size kept in the user's FORMS.INI); then it is
# started again on the same settings and installation on a 1024x768 display, on a 1280x1024 one, and once
# more on a 1366x768 one whose desktop has gained a panel at its left. Each later start must open every window within the
# room it has. The windows' places as the wide screen left them are put back before each later start, as
# the later starts keep the places they leave.
# Usage: wide-then-narrow.sh XVFB WINDOW_MANAGER TEST_PROGRAM
set -u
xvfb="$1"
wm="$2"
program="$3"
here=$(cd "$(dirname "$0")" && pwd)
kept=$(mktemp -d "${TMPDIR:-/tmp}/qor-kept-settings.XXXXXX")
trap 'rm -rf "$kept"' EXIT
export QOR_KEPT_SETTINGS="$kept"

start() {
  local screen="$1" test="$2"
  bash "$here/../support/on-own-display.sh" "$xvfb" "${screen}x24" bash "$here/with-window-manager.sh" "$wm" "$program" \
    --gtest_filter="LayoutUnderWindowManagerTest.$test"
}

start 1920x1080 WindowsLeftAsLargeAsAWideScreen || exit 1
cp "$kept/config/FORMS.INI" "$kept/forms-left-wide.ini" || exit 1
rc=0
for narrow in 1024x768 1280x1024; do
  start "$narrow" EveryWindowOpensWithinANarrowerScreen || rc=1
  cp "$kept/forms-left-wide.ini" "$kept/config/FORMS.INI"
done
QOR_DESKTOP_PANELS="0 64" start 1366x768 EveryWindowOpensWithinANarrowerScreen || rc=1
exit "$rc"
