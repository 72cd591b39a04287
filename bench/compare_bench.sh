#!/usr/bin/env bash
# tarv side by side with the plain tools doing the same work, in one run
# against one local kor-emulator seeded with an app of 100 and one of 10,000
# secrets (logged in once; every run uses the cached token):
#   - `tarv version`, help and the not-logged-in message versus `true`;
#   - `tarv secrets get NAME` versus curl sending the same GET with the token;
#   - `tarv secrets -f json` versus curl fetching the same list;
#   - `tarv run -c true` versus curl fetching the same opened secrets, then
#     `env` starting `true` with those secrets in its environment.
# For each command: the median wall and CPU (user + system) time of RUNS runs
# (default 31; a command and its baseline take turns, run by run, so that a
# machine that slows down or speeds up during the run weighs on both alike;
# five untimed runs of each come first), the peak resident size as GNU time prints it (%M, the largest
# of three runs under /usr/bin/time, apart from the timed runs), and the
# requests and connections it made, from the emulator's log.
# Ratios are tarv's median wall time over the baseline's; memory is checked
# against curl's peak plus 5 MB plus twice the reply.
#   bench/compare_bench.sh [build-dir]   (default: build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
bench_init "${1:-}"
runs=${RUNS:-31}
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time is needed (Debian package time)" >&2; exit 1; }
mkdir -p "$work/nobody"
bench_seed 11 'SECRET_%05d' small=100 big=10000
bench_start_emulator "$work/seed.json"
bench_login
bench_auth_header

python3 - "$runs" "$tarv" "$work" "https://$KOR_API_ADDRESS" "$SSL_CERT_FILE" "$org" "$proj" <<'PY'
import json, os, shutil, ssl, statistics, subprocess, sys, time, urllib.request
runs, tarv, work, api, ca, org, proj = int(sys.argv[1]), *sys.argv[2:]
base = f"{api}/secrets/2022-12-01/organizations/{org}/projects/{proj}/apps"
curl = ["curl", "-sS", "--fail", "--compressed", "-H", "Accept-Encoding: gzip", "-H", "Accept: application/json",
        "--cacert", ca, "-H", "@" + os.path.join(work, "auth.header"), "-o", os.devnull]
tls = ssl.create_default_context(cafile=ca)
true = shutil.which("true")
env_prog = shutil.which("env")

def emulator(method, path):
    req = urllib.request.Request(api + path, method=method)
    with urllib.request.urlopen(req, context=tls) as r:
        return json.load(r)

def run_once(steps):
    """Runs the steps one after another; wall and CPU time in ms."""
    wall = cpu = 0
    for argv, env in steps:
        with open(os.devnull, "wb") as null:
            start = time.perf_counter()
            child = subprocess.Popen(argv, stdout=null, stderr=null, env=env)
            _, status, usage = os.wait4(child.pid, 0)
            wall += (time.perf_counter() - start) * 1000
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode not in expected_status(argv):
            again = subprocess.run(argv, env=env, capture_output=True, text=True)
            sys.exit(f"failed ({child.returncode}): {' '.join(argv[:6])}: {(again.stdout + again.stderr).strip()[:500]}")
        cpu += (usage.ru_utime + usage.ru_stime) * 1000
    return wall, cpu

def peak_rss(steps):
    """The largest peak resident size (kB) of any step, as GNU time reports it.
    Not from the timed runs: a child forked from this interpreter would count
    the interpreter's pages until it executes the program."""
    peak = 0
    out = os.path.join(work, "time.out")
    for _ in range(3):
        for argv, env in steps:
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(out) as f:
                peak = max(peak, int(f.read().split()[-1]))
    return peak

def expected_status(argv):
    # The not-logged-in message exits 1 by design.
    return (1,) if argv[-1] == "apps" and len(argv) == 2 else (0,)

def measure(*commands):
    """Each argument is one command's steps; the commands take turns, run by run."""
    times = [([], []) for _ in commands]
    # Untimed first runs: kor-emulator answers its first few large requests
    # two to three times slower, which would fall on whichever ran first.
    for _ in range(5):
        for steps in commands:
            run_once(steps)
    for _ in range(runs):
        for steps, (walls, cpus) in zip(commands, times):
            w, c = run_once(steps)
            walls.append(w); cpus.append(c)
    results = []
    for steps, (walls, cpus) in zip(commands, times):
        rss = peak_rss(steps)
        emulator("DELETE", "/_emulator/requests")
        run_once(steps)
        log = [e for e in emulator("GET", "/_emulator/requests")]
        results.append({"wall": statistics.median(walls), "cpu": statistics.median(cpus), "rss": rss / 1024,
                        "requests": len(log), "connections": len({e.get("peer") for e in log})})
    return results

env = dict(os.environ)
nobody = dict(env, HOME=os.path.join(work, "nobody"))
def reply_bytes(path):
    out = subprocess.run(curl[:-2] + [base + path], check=True, capture_output=True).stdout
    return out
def opened_env(app):
    body = json.loads(reply_bytes(f"/{app}/open"))
    return dict(env, **{s["name"]: s["version"]["value"] for s in body["secrets"]})

rows = []  # (section, label, result, baseline result or None, goal text, reply bytes)
def pair(section, base_label, base_steps, tarv_label, tarv_steps, goal, reply=0):
    b, t = measure(base_steps, tarv_steps)
    rows.append((section, base_label, b, None, "", reply))
    rows.append((section, tarv_label, t, b, goal, reply))

local = [("tarv version", [([tarv, "version"], env)]), ("tarv --help", [([tarv, "--help"], env)]),
         ("tarv apps (not logged in)", [([tarv, "apps"], nobody)])]
t_true, *t_local = measure([([true], env)], *(steps for _, steps in local))
rows.append(("start-up", "true", t_true, None, "", 0))
for (label, _), r in zip(local, t_local):
    rows.append(("start-up", label, r, t_true, "<= 2.0", 0))

name = "SECRET_04242"
pair("secrets get NAME (10,000-secret app)", "curl GET secrets/NAME", [(curl + [f"{base}/big/secrets/{name}"], env)],
     "tarv secrets get NAME", [([tarv, "secrets", "get", "-a", "big", name], env)], "<= 1.0")
for app, size in (("small", "100"), ("big", "10,000")):
    listed = len(reply_bytes(f"/{app}/secrets"))
    pair(f"secrets -f json ({size} secrets, reply {listed / 1e6:.2f} MB)", "curl GET secrets",
         [(curl + [f"{base}/{app}/secrets"], env)], "tarv secrets -f json",
         [([tarv, "secrets", "-a", app, "-f", "json"], env)], "<= 1.2" if app == "big" else "", listed)
for app, size in (("small", "100"), ("big", "10,000")):
    opened = len(reply_bytes(f"/{app}/open"))
    pair(f"run -c true ({size} secrets, reply {opened / 1e6:.2f} MB)", "curl GET open; env true",
         [(curl + [f"{base}/{app}/open"], env), ([env_prog, true], opened_env(app))], "tarv run -c true",
         [([tarv, "run", "-a", app, "-c", "true"], env)], "<= 1.2" if app == "big" else "", opened)

print(f"\nmedian of {runs} runs; wall and CPU (user + system) in ms; peak RSS in MB;")
print("requests and connections as the emulator saw them; ratio = wall / baseline wall")
header = f"{'':34}{'wall':>8}{'CPU':>8}{'RSS':>8}{'reqs':>6}{'conns':>6}{'ratio':>8}  goal"
section = None
for sec, label, r, b, goal, reply in rows:
    if sec != section:
        section = sec
        print(f"\n{sec}\n{header}")
    ratio = f"{r['wall'] / b['wall']:8.2f}" if b else f"{'':8}"
    verdict = ""
    if goal:
        limit = float(goal.split()[-1])
        verdict = f"  {goal} {'ok' if r['wall'] / b['wall'] <= limit else 'MISSED'}"
    if b and reply and "10,000" in sec:
        budget = b["rss"] + 5 + 2 * reply / 2**20
        verdict += f"; RSS <= {budget:.1f} {'ok' if r['rss'] <= budget else 'MISSED'}"
    print(f"  {label:32}{r['wall']:8.1f}{r['cpu']:8.1f}{r['rss']:8.1f}{r['requests']:6}{r['connections']:6}{ratio}{verdict}")
PY
