#!/usr/bin/env bash
# Builds the main program (release) and starts it; on first start it creates a fresh installation in
# ${XDG_DATA_HOME:-~/.local/share}/qor3. Its log (the owners' warnings among it) shows on standard error as
# well as in its file, ${XDG_STATE_HOME:-~/.local/state}/qor3/tav.log, unless QOR_LOG_TO_STDERR=0.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target tav
export QOR_LOG_TO_STDERR="${QOR_LOG_TO_STDERR:-1}"
echo "run.sh: the program's log is kept in ${XDG_STATE_HOME:-$HOME/.local/state}/qor3/tav.log" >&2
exec ./build/release/src/apps/tav/tav "$@"
