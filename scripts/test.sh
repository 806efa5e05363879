#!/usr/bin/env bash
# Checks the include rules of the layers and the formatting, builds everything (release) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
bash scripts/check-layers.sh
bash scripts/check-format.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
bash scripts/run-tests.sh release
