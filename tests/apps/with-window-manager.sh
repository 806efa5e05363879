#!/usr/bin/env bash
# Runs a command on the X display of $DISPLAY with a window manager: the window manager named first is
# started, the command run, and the window manager ended after it. The command waits for the window
# manager itself (a framed window).
# QOR_DESKTOP_PANELS="TOP LEFT" keeps that many pixels free at the screen's top and left edges, as a
# desktop's panels do (openbox's margins, in a copy of its configuration): the room windows get then
# starts past the screen's corner.
set -u
wm="$1"
shift
config=()
if [ -n "${QOR_DESKTOP_PANELS:-}" ]; then
  read -r top left <<<"$QOR_DESKTOP_PANELS"
  rcfile=$(mktemp "${TMPDIR:-/tmp}/openbox-rc.XXXXXX")
  sed -e "s#<top>0</top>#<top>$top</top>#" -e "s#<left>0</left>#<left>$left</left>#" \
    /etc/xdg/openbox/rc.xml >"$rcfile"
  if ! grep -q "<top>$top</top>" "$rcfile" || ! grep -q "<left>$left</left>" "$rcfile"; then
    echo "no margins to set in /etc/xdg/openbox/rc.xml" >&2
    exit 1
  fi
  config=(--config-file "$rcfile")
fi
"$wm" --sm-disable "${config[@]}" >/dev/null 2>&1 &
wm_pid=$!
"$@"
rc=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
[ -n "${rcfile:-}" ] && rm -f "$rcfile"
exit "$rc"
