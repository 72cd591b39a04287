#!/usr/bin/env bash
# Start-up latency of tarv, and the requests that a run with cached tokens
# sends, against a local kor-emulator. Prints mean wall time per run and the
# identity provider requests seen by the emulator.
#   bench/startup_bench.sh [build-dir]   (default: build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
bench_init "${1:-}"
runs=${RUNS:-50}
bench_start_emulator
bench_login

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
