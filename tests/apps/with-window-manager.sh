#!/usr/bin/env bash
# Runs a command on the X display of $DISPLAY with a window manager: the window manager named first is
# started, the command run once the manager has taken the screen, and the window manager ended after it.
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
# The command starts once the manager has taken the screen and named itself on the root window: a window
# mapped while the manager starts is taken over half-way through its showing, and on a busy machine was
# then never shown. The property is watched, not polled; a minute without it ends the watch.
exec {spy}< <(exec stdbuf -oL xprop -root -spy 2>/dev/null)
spy_pid=$!
while IFS= read -r -t 60 line <&"$spy"; do
  case "$line" in "_NET_SUPPORTING_WM_CHECK(WINDOW): window id"*) break ;; esac
done
kill "$spy_pid" 2>/dev/null
exec {spy}<&-
"$@"
rc=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
[ -n "${rcfile:-}" ] && rm -f "$rcfile"
exit "$rc"
