#!/usr/bin/env bash
# Installs what is missing, builds the release preset, starts the embedded backend on a
# free loopback port (its SQLite file in the user's data folder) and runs the game; the
# backend stops when the game exits. Extra arguments go to the game. Run from anywhere,
# as root or through sudo on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
cmake --preset release
# Only what this command runs: the game and the embedded backend (tests and benchmarks
# are the test command's business).
cmake --build --preset release -j "$JOBS" --target vantorel vantorel-server vantorel-tools
BIN=$ROOT/build/release/bin
export VANTOREL_ASSETS="$ROOT/assets"

# A scripted, replayed, autopiloted or screenshot run is nobody's game: unless a folder is
# named, it gets a fresh data folder of its own (gone at exit), so it neither books
# progress into the player's real data nor depends on it.
TEMP_DATA=""
if [ -z "${VANTOREL_DATA_DIR:-}" ]; then
  for a in "$@"; do
    case "$a" in
      --script|--script=*|--replay|--replay=*|--autopilot|--frames|--frames=*|--screenshot|--screenshot=*|--tap|--tap=*)
        TEMP_DATA=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-data-XXXXXX")
        export VANTOREL_DATA_DIR="$TEMP_DATA"
        break ;;
    esac
  done
fi
DATA="${VANTOREL_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/vantorel}"
mkdir -p "$DATA"
SERVER=""
cleanup() {
  if [ -n "$SERVER" ]; then kill -TERM "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null || true; fi
  if [ -n "$TEMP_DATA" ]; then rm -rf "$TEMP_DATA"; fi
}
trap cleanup EXIT
rm -f "$DATA/server.port"
if [ -z "${VANTOREL_BACKEND:-}" ] && [ -x "$BIN/vantorel-server" ]; then
  # The server creates its database only when told this is the first start: a marker
  # written after that start tells a first run from a database that went missing since.
  FIRST=()
  if [ ! -e "$DATA/server.db" ] && [ ! -e "$DATA/server.db.created" ]; then
    FIRST=(--first-run)
    echo "run-game: first start: the backend creates $DATA/server.db" >&2
  fi
  # The content packages (driver figures, banners, menu presets) are built from the
  # repository's assets (the same bytes every time) and published to this backend, which
  # lists them for the game's version; the game downloads them on its first start.
  "$BIN/vantorel-tools" package build --out "$DATA/packages" >"$DATA/packages.log" 2>&1 || {
    echo "run-game: the content packages could not be built; see $DATA/packages.log" >&2
  }
  python3 - "$ROOT/server/config/default.json" "$DATA/packages" "$DATA/server-config.json" <<'PY'
import json, sys
cfg = json.load(open(sys.argv[1]))
cfg["versioning"] = {"manifest": sys.argv[2] + "/manifest.json", "filesDir": sys.argv[2], "publicBaseUrl": ""}
open(sys.argv[3], "w").write(json.dumps(cfg, indent=2))
PY
  "$BIN/vantorel-server" --port 0 --db "sqlite:$DATA/server.db" --config "$DATA/server-config.json" \
      --port-file "$DATA/server.port" "${FIRST[@]}" >>"$DATA/server.log" 2>&1 &
  SERVER=$!
  for _ in $(seq 1 100); do
    [ -s "$DATA/server.port" ] && break
    kill -0 "$SERVER" 2>/dev/null || {
      echo "run-game: the backend did not start; see $DATA/server.log:" >&2
      tail -n 3 "$DATA/server.log" >&2 || true
      SERVER=""
      break
    }
    sleep 0.1
  done
  if [ -s "$DATA/server.port" ]; then
    touch "$DATA/server.db.created"
    export VANTOREL_BACKEND="http://127.0.0.1:$(cat "$DATA/server.port")/{0}"
    echo "run-game: backend at $VANTOREL_BACKEND" >&2
  fi
fi

if [ -x "$BIN/vantorel" ]; then
  # Without arguments the game opens as a player starts it: the intro, then the garage.
  "$BIN/vantorel" "$@"
else
  "$BIN/vantorel-sim" --demo "$@"
fi
