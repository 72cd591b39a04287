#!/usr/bin/env bash
# Listing a large app: `tarv secrets` (table) and `tarv secrets -f json`
# against curl fetching the same list with the same bearer token, on one
# local kor-emulator seeded with an app of 1,000 and one of 10,000 secrets.
# Prints the median wall and CPU time of RUNS runs of each (default 11), the
# peak resident memory, the ratios to curl and the growth from 1,000 to
# 10,000 secrets (linear: about 10x, less the fixed start-up cost).
#   bench/secrets_bench.sh [build-dir]   (default: build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
bench_init "${1:-}"
runs=${RUNS:-11}
bench_seed 8 'SECRET_%05d' small=1000 big=10000
bench_start_emulator "$work/seed.json"
bench_login
# curl asks for what tarv asks for: JSON, gzip allowed (with every encoding
# curl knows, the emulator picks brotli, which costs it far more than gzip).
bench_auth_header
base="https://$KOR_API_ADDRESS/secrets/2022-12-01/organizations/$org/projects/$proj/apps"
fetch=(curl -sS --fail --compressed -H 'Accept-Encoding: gzip' -H 'Accept: application/json'
       --cacert "$SSL_CERT_FILE" -H @"$work/auth.header")

# The commands must work before they are timed.
for app in small big; do
  rows=$("$tarv" secrets -a "$app" | wc -l)
  count=$("$tarv" secrets -a "$app" -f json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  echo "$app: $((rows - 1)) table rows, $count JSON records, reply $("${fetch[@]}" "$base/$app/secrets" | wc -c) bytes"
done

# Each command runs $runs times with its output to /dev/null; wait4 gives
# each run's CPU time (user + system) and peak resident memory. The wall
# time includes the emulator building the reply, which on a busy machine
# varies more than the client's own CPU time.
python3 - "$runs" "$tarv" "$base" "${fetch[@]}" <<'PY'
import os, statistics, subprocess, sys, time
runs, tarv, base, fetch = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]

def measure(argv):
    wall, cpu, rss = [], [], []
    for _ in range(runs):
        with open(os.devnull, "wb") as null:
            start = time.perf_counter()
            child = subprocess.Popen(argv, stdout=null)
            _, status, usage = os.wait4(child.pid, 0)
            wall.append((time.perf_counter() - start) * 1000)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("failed: " + " ".join(argv[:1] + argv[-4:]))
        child.returncode = 0
        cpu.append((usage.ru_utime + usage.ru_stime) * 1000)
        rss.append(usage.ru_maxrss)
    return statistics.median(wall), statistics.median(cpu), max(rss)

sizes = {"small": "1,000", "big": "10,000"}
commands = {
    "curl (same list)": lambda app: fetch + ["-o", os.devnull, f"{base}/{app}/secrets"],
    "tarv secrets": lambda app: [tarv, "secrets", "-a", app],
    "tarv secrets -f json": lambda app: [tarv, "secrets", "-a", app, "-f", "json"],
}
result = {(name, app): measure(make(app)) for name, make in commands.items() for app in sizes}
start_up = measure([tarv, "version"])

print(f"\nmedian of {runs} runs; wall and CPU (user + system) in ms; peak RSS in MB")
print(f"{'':22}{'1,000 secrets':>26}{'10,000 secrets':>26}{'10k/1k wall':>13}{'10k/1k CPU':>12}")
print(f"{'':22}" + f"{'wall':>9}{'CPU':>8}{'RSS':>9}" * 2)
for name in commands:
    small, big = result[(name, "small")], result[(name, "big")]
    cells = "".join(f"{w:9.1f}{c:8.1f}{r / 1024:9.1f}" for w, c, r in (small, big))
    print(f"{name:22}{cells}{big[0] / small[0]:12.1f}x{big[1] / small[1]:11.1f}x")
print(f"{'tarv version':22}{start_up[0]:9.1f}{start_up[1]:8.1f}{start_up[2] / 1024:9.1f}   (start-up alone)")
print()
curl_big = result[("curl (same list)", "big")]
for name in ("tarv secrets", "tarv secrets -f json"):
    big, small = result[(name, "big")], result[(name, "small")]
    print(f"{name} at 10,000: {big[0] / curl_big[0]:.2f}x curl's wall time; "
          f"{(big[1] - small[1]) * 1000 / 9000:.1f} us CPU per extra secret")
PY
