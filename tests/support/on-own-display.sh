#!/usr/bin/env bash
# Runs a command on an X display of its own (Xvfb), as DISPLAY. The server picks a free display number
# itself and says which once it takes connections (-displayfd): tests started side by side never race for
# the same number, as they do when a free one is looked for before the server starts (xvfb-run -a), where
# the loser fails at once.
# Usage: on-own-display.sh XVFB SCREEN COMMAND...   (SCREEN as Xvfb's -screen takes it: 1366x768x24)
set -u
xvfb="$1"
screen="$2"
shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/qor-display.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/number" || exit 1
"$xvfb" -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/number" >"$dir/server.log" 2>&1 &
server=$!
# The server writes its number when ready; should it end first, the reading ends with nothing.
number=
read -r number <"$dir/number"
if [ -z "$number" ]; then
  echo "on-own-display: Xvfb did not start:" >&2
  cat "$dir/server.log" >&2
  wait "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$number" "$@"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$rc"
