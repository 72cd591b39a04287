#!/usr/bin/env bash
# `tarv run -c true` on apps of 100 and 10,000 secrets against the shell
# pipeline a user would write instead: curl fetches the same opened secrets
# with the same bearer token, jq turns them into NAME=value lines, and
# `env ... true` starts the program with them. Both run against one local
# kor-emulator seeded with the two apps. Prints the median wall and CPU time
# of RUNS runs of each (default 21) and tarv's ratio to the pipeline.
# Goal: no slower than the pipeline at 100 secrets, within 1.2x at 10,000.
#   bench/run_bench.sh [build-dir]   (default: build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
bench_init "${1:-}"
runs=${RUNS:-21}
for p in curl jq; do
  command -v "$p" >/dev/null || { echo "missing $p, which the pipeline needs" >&2; exit 1; }
done
bench_seed 9 'secret_%05d' hundred=100 tenk=10000
bench_start_emulator "$work/seed.json"
bench_login
# The pipeline reads the token from a private header file and asks for what
# tarv asks for: JSON, gzip allowed.
bench_auth_header
base="https://$KOR_API_ADDRESS/secrets/2022-12-01/organizations/$org/projects/$proj/apps"
cat >"$work/pipeline" <<PIPE
#!/usr/bin/env bash
set -euo pipefail
mapfile -t vars < <(curl -sS --fail --compressed -H 'Accept-Encoding: gzip' -H 'Accept: application/json' \\
  --cacert "$SSL_CERT_FILE" -H @"$work/auth.header" "$base/\$1/open" |
  jq -r '.secrets[] | "\(.name | ascii_upcase)=\(.version.value)"')
exec env "\${vars[@]}" "\${@:2}"
PIPE
chmod +x "$work/pipeline"

# Both must hand the program the same variables before they are timed.
for app in hundred tenk; do
  a=$("$tarv" run -a "$app" -c printenv | grep -c '^SECRET_')
  b=$("$work/pipeline" "$app" printenv | grep -c '^SECRET_')
  [[ $a == "$b" ]] || { echo "$app: tarv passes $a secrets, the pipeline $b" >&2; exit 1; }
  echo "$app: $a secrets reach the program either way"
done

python3 - "$runs" "$tarv" "$work/pipeline" <<'PY'
import os, statistics, subprocess, sys, time
runs, tarv, pipeline = int(sys.argv[1]), sys.argv[2], sys.argv[3]

# The CPU of a run's whole tree: tarv and the program it waits for, or the
# pipeline's bash with curl, jq and env, are all waited for below it.
def measure_tree(argv):
    wall, cpu = [], []
    for _ in range(runs):
        t0 = os.times()
        start = time.perf_counter()
        status = subprocess.run(argv, stdout=subprocess.DEVNULL).returncode
        wall.append((time.perf_counter() - start) * 1000)
        t1 = os.times()
        if status != 0:
            sys.exit("failed: " + " ".join(argv))
        cpu.append(((t1.children_user - t0.children_user) + (t1.children_system - t0.children_system)) * 1000)
    return statistics.median(wall), statistics.median(cpu)

sizes = {"hundred": "100", "tenk": "10,000"}
result = {}
for app in sizes:
    result[("pipeline", app)] = measure_tree([pipeline, app, "true"])
    result[("tarv", app)] = measure_tree([tarv, "run", "-a", app, "-c", "true"])

print(f"\nmedian of {runs} runs; wall and CPU (user + system, whole process tree) in ms")
print(f"{'':34}{'100 secrets':>18}{'10,000 secrets':>18}")
print(f"{'':34}" + f"{'wall':>9}{'CPU':>9}" * 2)
names = {"pipeline": "curl | jq | env ... true", "tarv": "tarv run -c true"}
for key, label in names.items():
    cells = "".join(f"{result[(key, app)][0]:9.1f}{result[(key, app)][1]:9.1f}" for app in sizes)
    print(f"{label:34}{cells}")
print()
for app, size in sizes.items():
    t, p = result[("tarv", app)], result[("pipeline", app)]
    print(f"{size} secrets: tarv takes {t[0] / p[0]:.2f}x the pipeline's wall time, {t[1] / p[1]:.2f}x its CPU time")
PY
