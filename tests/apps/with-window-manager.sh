#!/usr/bin/env bash
# Runs a command on the X display of $DISPLAY with a window manager: the window manager named first is
# started, the command run, and the window manager ended after it. The command waits for the window
# manager itself (a framed window).
set -u
wm="$1"
shift
"$wm" --sm-disable >/dev/null 2>&1 &
wm_pid=$!
"$@"
rc=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
exit "$rc"
