#!/usr/bin/env bash
# Installs what is missing, builds the debug preset (AddressSanitizer + UBSan) and runs
# every test. Run from anywhere, as root or through sudo on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
cmake --preset debug
cmake --build --preset debug -j "$JOBS"
# The PostgreSQL half of the server tests starts its own throwaway cluster.
ctest --preset debug -j "$JOBS"
