#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the game. Extra arguments
# go to the game. Run from anywhere, as root or through sudo on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
cmake --preset release
cmake --build --preset release -j "$JOBS"

BIN=build/release/bin
if [ -x "$BIN/vantorel" ]; then
  exec "$BIN/vantorel" "$@"
fi
# No window in this build yet: the simulator plays a level's state machine.
exec "$BIN/vantorel-sim" --demo "$@"
