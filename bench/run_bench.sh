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
build=${1:-$root/build/release}
tarv="$build/src/tarv"
emulator="$build/tools/kor-emulator/kor-emulator"
runs=${RUNS:-21}
for f in "$tarv" "$emulator"; do
  [[ -x $f ]] || { echo "missing $f (build it: scripts/build.sh release)" >&2; exit 1; }
done
for p in curl jq; do
  command -v "$p" >/dev/null || { echo "missing $p, which the pipeline needs" >&2; exit 1; }
done

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME"
# Nothing of the caller's tarv or platform settings.
for v in $(env | sed -n 's/^\(\(TARV\|KOR\)_[A-Z0-9_]*\)=.*/\1/p'); do unset "$v"; done
unset SSL_CERT_FILE SSL_CERT_DIR HTTPS_PROXY HTTP_PROXY https_proxy http_proxy NO_PROXY no_proxy

# The default seed's identities and the two apps. Values are random-looking,
# 32 characters, so nothing compresses better than real data would.
org=10000000-0000-4000-8000-000000000001
proj=20000000-0000-4000-8000-000000000001
python3 - "$work/seed.json" "$org" "$proj" <<'PY'
import json, random, string, sys
path, org, proj = sys.argv[1:4]
rnd = random.Random(9)
def app(name, n):
    secrets = {"secret_%05d" % i: "".join(rnd.choices(string.ascii_letters + string.digits, k=32)) for i in range(n)}
    return {"organization_id": org, "project_id": proj, "name": name, "secrets": secrets}
seed = {
    "organizations": [{"id": org, "name": "example-org"}],
    "projects": [{"id": proj, "name": "example-project", "organization_id": org}],
    "users": [{"id": "50000000-0000-4000-8000-000000000001", "email": "dev@example.com", "name": "Dev User"}],
    "oauth_clients": [{"client_id": "30000000-0000-4000-8000-000000000001", "client_secret": "", "name": "tarv"}],
    "apps": [app("hundred", 100), app("tenk", 10000)],
}
json.dump(seed, open(path, "w"))
PY

"$emulator" --dir "$work/emu" --seed "$work/seed.json" >/dev/null 2>"$work/emu.log" &
pid=$!
for _ in $(seq 1 600); do [[ -s $work/emu/env ]] && break; sleep 0.05; done
[[ -s $work/emu/env ]] || { echo "kor-emulator did not start:" >&2; cat "$work/emu.log" >&2; exit 1; }
set -a; . "$work/emu/env"; set +a
printf '#!/bin/sh\nexec "%s" approve "$1"\n' "$emulator" >"$work/browser"
chmod +x "$work/browser"
BROWSER="$work/browser" "$tarv" login >/dev/null

# The pipeline reads the token from a private header file, never from its
# command line, and asks for what tarv asks for: JSON, gzip allowed.
umask 077
python3 -c 'import json,sys; print("Authorization: Bearer " + json.load(open(sys.argv[1]))["access_token"])' \
  "$HOME/.config/kor/credentials.json" >"$work/auth.header"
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
