#!/usr/bin/env bash
# Start-up latency of tarv, and the requests that a run with cached tokens
# sends, against a local kor-emulator. Prints mean wall time per run and the
# identity provider requests seen by the emulator.
#   bench/startup_bench.sh [build-dir]   (default: build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
tarv="$build/src/tarv"
emulator="$build/tools/kor-emulator/kor-emulator"
runs=${RUNS:-50}

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME"
"$emulator" --dir "$work/emu" >/dev/null 2>"$work/emu.log" &
pid=$!
for _ in $(seq 1 200); do [[ -s $work/emu/env ]] && break; sleep 0.05; done
set -a; . "$work/emu/env"; set +a
printf '#!/bin/sh\nexec "%s" approve "$1"\n' "$emulator" >"$work/browser"
chmod +x "$work/browser"
BROWSER="$work/browser" "$tarv" login >/dev/null

mean_ms() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq 1 "$runs"); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000 ))
}
token_requests() {
  curl -s --cacert "$SSL_CERT_FILE" "https://$KOR_API_ADDRESS/_emulator/requests" |
    python3 -c 'import json,sys; print(sum(r["path"] == "/oauth2/token" for r in json.load(sys.stdin)))'
}

curl -s --cacert "$SSL_CERT_FILE" -X POST "https://$KOR_API_ADDRESS/_emulator/reset" >/dev/null
echo "tarv version:            $(mean_ms "$tarv" version) us per run ($runs runs)"
echo "tarv --help:             $(mean_ms "$tarv" --help) us per run"
echo "tarv login (cached):     $(mean_ms "$tarv" login) us per run"
echo "token requests during the cached runs: $(token_requests) (expected 0 while the token is fresh)"
echo "/bin/true for reference: $(mean_ms /bin/true) us per run"
