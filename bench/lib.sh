# shellcheck shell=bash
# Set-up shared by the benchmark scripts; sourced, never run:
#   root=$(cd "$(dirname "$0")/.." && pwd)
#   . "$root/bench/lib.sh"
#   bench_init "${1:-}"              tarv, kor-emulator, a private $work, a clean environment
#   bench_seed 9 'SECRET_%05d' small=100 big=10000
#   bench_start_emulator "$work/seed.json"
#   bench_login
#   bench_auth_header                $work/auth.header for curl

# The default seed's organization and project, which the seeded apps live in.
org=10000000-0000-4000-8000-000000000001
proj=20000000-0000-4000-8000-000000000001

# bench_init [build-dir]: $tarv and $emulator of the build (default
# build/release), a work folder $work removed on exit together with the
# emulator, HOME inside it, and none of the caller's tarv, platform, trust,
# proxy or colour settings.
bench_init() {
  build=${1:-$root/build/release}
  tarv="$build/src/tarv"
  emulator="$build/tools/kor-emulator/kor-emulator"
  local f v
  for f in "$tarv" "$emulator"; do
    [[ -x $f ]] || { echo "missing $f (build it: scripts/build.sh release)" >&2; exit 1; }
  done
  work=$(mktemp -d)
  emulator_pid=
  trap bench_cleanup EXIT
  export HOME="$work/home"
  mkdir -p "$HOME"
  for v in $(env | sed -n 's/^\(\(TARV\|KOR\)_[A-Z0-9_]*\)=.*/\1/p'); do unset "$v"; done
  unset SSL_CERT_FILE SSL_CERT_DIR HTTPS_PROXY HTTP_PROXY https_proxy http_proxy NO_PROXY no_proxy NO_COLOR
}

bench_cleanup() {
  if [[ -n $emulator_pid ]]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

# bench_seed RANDOM-SEED NAME-FORMAT APP=COUNT...: writes $work/seed.json, the
# default seed's identities (a user, a service principal, tarv's client) and
# per argument an app of COUNT secrets named by NAME-FORMAT. Values are
# random-looking, 32 characters, so nothing compresses better than real data
# would; the same RANDOM-SEED gives the same values.
bench_seed() {
  python3 - "$work/seed.json" "$org" "$proj" "$@" <<'PY'
import json, random, string, sys
path, org, proj, seed, name_format = sys.argv[1:6]
rnd = random.Random(int(seed))
def app(name, n):
    secrets = {name_format % i: "".join(rnd.choices(string.ascii_letters + string.digits, k=32)) for i in range(n)}
    return {"organization_id": org, "project_id": proj, "name": name, "secrets": secrets}
principal = {"client_id": "40000000-0000-4000-8000-000000000001",
             "client_secret": "bench-" + "".join(rnd.choices(string.ascii_letters, k=24)),
             "name": "example-sp"}
apps = [app(name, int(count)) for name, count in (arg.split("=", 1) for arg in sys.argv[6:])]
json.dump({
    "organizations": [{"id": org, "name": "example-org"}],
    "projects": [{"id": proj, "name": "example-project", "organization_id": org}],
    "service_principals": [principal],
    "users": [{"id": "50000000-0000-4000-8000-000000000001", "email": "dev@example.com", "name": "Dev User"}],
    "oauth_clients": [{"client_id": "30000000-0000-4000-8000-000000000001", "client_secret": "", "name": "tarv"}],
    "apps": apps,
}, open(path, "w"))
PY
}

# bench_start_emulator [seed-file]: starts kor-emulator in the background
# (with its default seed when none is given) and exports the address and
# trust settings it writes for its clients.
bench_start_emulator() {
  local seed=() _
  (($# > 0)) && seed=(--seed "$1")
  "$emulator" --dir "$work/emu" "${seed[@]}" >/dev/null 2>"$work/emu.log" &
  emulator_pid=$!
  for _ in $(seq 1 600); do [[ -s $work/emu/env ]] && break; sleep 0.05; done
  [[ -s $work/emu/env ]] || { echo "kor-emulator did not start:" >&2; cat "$work/emu.log" >&2; exit 1; }
  set -a
  . "$work/emu/env"
  set +a
}

# bench_login: logs tarv in through a browser stand-in that approves at once;
# every later run uses the cached token.
bench_login() {
  printf '#!/bin/sh\nexec "%s" approve "$1"\n' "$emulator" >"$work/browser"
  chmod +x "$work/browser"
  BROWSER="$work/browser" "$tarv" login >/dev/null
}

# bench_auth_header: the cached access token as an Authorization header line
# in $work/auth.header, so curl reads it from a private file, never from its
# command line. Leaves the umask at 077 for the script's own files.
bench_auth_header() {
  umask 077
  python3 -c 'import json,sys; print("Authorization: Bearer " + json.load(open(sys.argv[1]))["access_token"])' \
    "$HOME/.config/kor/credentials.json" >"$work/auth.header"
}
