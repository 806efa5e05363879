#!/usr/bin/env bash
# Builds the main program (release) and starts it; on first start it creates a fresh installation in
# ${XDG_DATA_HOME:-~/.local/share}/qor3.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target tav
exec ./build/release/src/apps/tav/tav "$@"
