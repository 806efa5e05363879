#!/usr/bin/env bash
# Checks the include rules of the layers, that shared tables are written only by their owners, that object
# kinds are named, the formatting and what the unity batches may share, builds everything (release), checks
# the layers again in the headers the compiler read for that build, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
bash scripts/check-layers.sh
bash scripts/check-tables.sh
bash scripts/check-kinds.sh
bash scripts/check-format.sh
cmake --preset release
bash scripts/check-unity.sh build/release
cmake --build --preset release -j "$(nproc)"
bash scripts/check-layers.sh --deps build/release
bash scripts/run-tests.sh release
