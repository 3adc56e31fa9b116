#!/usr/bin/env bash
# Builds the libFuzzer harnesses (the "fuzz" preset, clang 14), makes their seed corpora
# from the game's own data and runs every harness (or those named) for a given time,
# at most four at once. Prints each harness's executions; exits 1 when one found a fault
# (the input that shows it is under build/fuzz/artifacts/<harness>/).
#
#   scripts/fuzz.sh [--seconds N] [--runs R] [--jobs J] [--no-build] [harness...]
#
# --seconds is each harness's time (default 60); with --runs a harness also stops after
# R executions.
# What each harness found that was new stays in build/fuzz/corpus/<harness>/, so a second
# run goes on where the first stopped. An input that shows a fault belongs, once mended,
# in fuzz/regressions/<harness>/: the test suite replays those with any compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SECONDS_EACH=60
RUNS=
JOBS=4
BUILD=1
NAMES=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) SECONDS_EACH=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) NAMES+=("$1"); shift ;;
  esac
done
ALL=(level_hash config template preferences backend_answer server_request replay chunk_source gltf png audio package)
[[ ${#NAMES[@]} -eq 0 ]] && NAMES=("${ALL[@]}")
for n in "${NAMES[@]}"; do
  [[ " ${ALL[*]} " == *" $n "* ]] || { echo "fuzz.sh: no harness named $n (have: ${ALL[*]})" >&2; exit 2; }
done

OUT=$ROOT/build/fuzz
if [[ $BUILD -eq 1 ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "${BUILD_JOBS:-6}" --target $(printf '%s_fuzzer ' "${NAMES[@]}")
fi

# ---- seed corpora, from the tree's own files ------------------------------------------
SEEDS=$OUT/seeds
seed_files() { # seed_files NAME FILE...
  local dir=$SEEDS/$1; shift
  mkdir -p "$dir"
  for f in "$@"; do [[ -f $f ]] && cp "$f" "$dir/$(echo "${f#$ROOT/}" | tr '/' '_')"; done
}
seed_text() { # seed_text NAME LABEL TEXT
  mkdir -p "$SEEDS/$1"
  printf '%s' "$3" >"$SEEDS/$1/$2"
}
rm -rf "$SEEDS"
R=$ROOT/assets/Resources
python3 - "$R" "$SEEDS/level_hash" <<'PY'
import json, os, sys, glob
res, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
hashes = set()
for t in json.load(open(os.path.join(res, "GrandTourConfig.json")))["levelHashes"]:
    hashes.update(t["levelHashes"])
for scene in glob.glob(os.path.join(res, "Scenes", "*.json")):
    for o in json.load(open(scene)).get("objects", []):
        for c in o.get("components", []):
            h = c.get("fields", {}).get("defaultHash")
            if h: hashes.add(h)
hashes.update(["1,2f,3cf", "1c,2,2cf", "3F,1C"])  # simple hashes, as the authoring tool takes them
for i, h in enumerate(sorted(hashes)):
    open(os.path.join(out, "hash%03d" % i), "w").write(h)
PY
seed_files config $(find "$R/Configs" -name '*.json')
seed_files template $(find "$R/Prefabs" "$R/Scenes" -name '*.json') $(find "$R/Chunks" -name '*.json' | head -8)
seed_text preferences written '{"version":1,"values":{"LAST_PLAYED":{"t":"s","v":"Forest"},"Coins":{"t":"i","v":250},"MusicVolume":{"t":"f","v":0.8}}}'
seed_text preferences empty '{"version":1,"values":{}}'
# Backend answers: the first byte picks the record (its place in the harness's list) and
# the status (+15: an error answer).
python3 - "$SEEDS/backend_answer" "$ROOT/tests/server/data" <<'PY'
import os, sys, glob
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
answers = {
    1: '{"session":"0123456789abcdef"}', 2: '{"user":"u-1","token":"t-1"}', 3: '{"balance":250}',
    4: '{"balance":300,"reward":50,"stage":1,"level":2}', 7: '{"costs":[100,200,300]}',
    11: '{"items":[{"_id":"a","count":2,"codename":"zimbo_forest_01","subtype":"forest"}]}',
    12: '{"stats":[{"stat":{"code":"water"},"value":3}]}', 15: '{"code":20004,"error":"session in use"}',
}
for k, body in answers.items():
    open(os.path.join(out, "answer%02d" % k), "wb").write(bytes([k]) + body.encode())
for i, f in enumerate(sorted(glob.glob(os.path.join(sys.argv[2], "**", "*.json"), recursive=True))[:12]):
    open(os.path.join(out, "data%02d" % i), "wb").write(bytes([i % 30]) + open(f, "rb").read())
PY
# A request per endpoint the protocol names, with an empty argument.
python3 - "$ROOT/protocol/include/protocol/endpoints.hpp" "$SEEDS/server_request" <<'PY'
import re, os, sys
src, out = open(sys.argv[1]).read(), sys.argv[2]
os.makedirs(out, exist_ok=True)
services = dict(re.findall(r'constexpr std::string_view (\w+) = "([^"]+)"', src))
for i, (svc, method, path) in enumerate(re.findall(r'Endpoint \w+\{Services::(\w+), Method::(\w+), "([^"]*)"', src)):
    body = '{"argument":{"track":"forest","level":1,"coins":3}}' if method == "Post" else ""
    open(os.path.join(out, "endpoint%02d" % i), "w").write("%s /%s%s\n\n%s" % (method.upper(), services.get(svc, svc), path, body))
open(os.path.join(out, "device"), "w").write('POST /user/device/auth\n\n{"platform":"android","device_id":"seed"}')
open(os.path.join(out, "claim"), "w").write("GET /procodes/claim/ABCD-1234\n\n")
PY
seed_text replay forest '{"format":"vantorel-drive-1","type":"Forest","hash":"1.4c,1.5c,1.5cf","vehicleLevel":1,"frameCount":183,"frames":[["0x1.111112p-6",0,3],["0x1.111112p-6",4,1],["0x1.111112p-6",1,170],["0x1.111112p-6",3,9]]}'
seed_files chunk_source $(find "$ROOT/content/chunks" -name '*.json')
seed_files gltf $(find "$ROOT/tests" -name '*.gltf' -o -name '*.glb')
seed_files png $(find "$ROOT/tests" -name '*.png')
seed_files audio $(find "$R/Sounds" -name '*.wav' -size -24k)
seed_files package $(find "$ROOT/fuzz/regressions/package" -name '*.pkg')
if command -v sox >/dev/null; then # Ogg and FLAC made from the game's own sounds
  sox "$R/Sounds/coin.wav" "$SEEDS/audio/coin.flac" 2>/dev/null || true
  sox "$R/Sounds/Music/menu.ogg" "$SEEDS/audio/menu_cut.ogg" trim 0 0.3 2>/dev/null || true
fi

# ---- runs -------------------------------------------------------------------------------
mkdir -p "$OUT/logs"
run_one() {
  local n=$1 corpus=$OUT/corpus/$1 art=$OUT/artifacts/$1/
  mkdir -p "$corpus" "$art"
  local extra=()
  [[ -d $ROOT/fuzz/regressions/$n ]] && extra+=("$ROOT/fuzz/regressions/$n")
  local runs=()
  [[ -n $RUNS ]] && runs=(-runs="$RUNS")
  local dict=()
  case $n in
    level_hash) dict=(-dict="$ROOT/fuzz/dictionaries/level_hash.dict") ;;
    png|audio) ;;
    *) dict=(-dict="$ROOT/fuzz/dictionaries/json.dict") ;;
  esac
  # Leaks are looked for after each input that allocated more than it freed; the check
  # at exit is off: what lives as long as the process (OpenSSL's state for the server
  # harness's writer thread) is no input's fault. The regression suite checks at exit.
  VANTOREL_ASSETS=$R ASAN_OPTIONS=detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=0 LSAN_OPTIONS=suppressions=$ROOT/fuzz/lsan.supp \
    "$OUT/fuzz/${n}_fuzzer" -max_total_time="$SECONDS_EACH" -timeout=60 -rss_limit_mb=2560 -max_len=262144 \
    -print_final_stats=1 -artifact_prefix="$art" "${runs[@]}" "${dict[@]}" "$corpus" "$SEEDS/$n" "${extra[@]}" \
    >"$OUT/logs/$n.log" 2>&1
}
declare -A PID_OF
for n in "${NAMES[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $JOBS ]]; do wait -n || true; done
  run_one "$n" &
  PID_OF[$n]=$!
done
status=0
for n in "${NAMES[@]}"; do
  if wait "${PID_OF[$n]}"; then result=clean; else result=FAULT; status=1; fi
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$OUT/logs/$n.log" | tail -1 | grep -o '[0-9]*$' || echo '?')
  printf '%-16s %-6s %12s executions   log: build/fuzz/logs/%s.log\n' "$n" "$result" "$execs" "$n"
done
exit $status
