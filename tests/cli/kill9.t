Killing tarv at random moments never leaves a torn file: the credential
cache and the configuration file are always the old or the new file, whole,
with their modes. Each command is started and killed with SIGKILL after a
random delay (some runs finish first); after each, both files are checked.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh" --seed "$TESTDIR/config_seed.json"
  $ . "$TESTDIR/config_helpers.sh"
  $ unset KOR_ORGANIZATION_ID KOR_PROJECT_ID
  $ cache="$HOME/.config/kor/credentials.json"
  $ conf="$HOME/.tarv.json"

The check: each file, when present, is one JSON object of the expected keys
(what its readers accept), with the expected mode.

  $ whole() {
  >   python3 - "$cache" "$conf" <<'PY'
  > import json, os, stat, sys
  > cache, conf = sys.argv[1], sys.argv[2]
  > bad = []
  > if os.path.exists(cache):
  >     d = json.load(open(cache))
  >     if set(d) - {"access_token", "refresh_token", "access_token_expiry", "session_expiry"} or "session_expiry" not in d:
  >         bad.append("cache keys %s" % sorted(d))
  >     if stat.S_IMODE(os.stat(cache).st_mode) != 0o600:
  >         bad.append("cache mode %o" % stat.S_IMODE(os.stat(cache).st_mode))
  > d = json.load(open(conf))
  > if set(d) - {"project_id", "organization_id", "application_name"}:
  >     bad.append("config keys %s" % sorted(d))
  > if stat.S_IMODE(os.stat(conf).st_mode) != 0o640:
  >     bad.append("config mode %o" % stat.S_IMODE(os.stat(conf).st_mode))
  > print("; ".join(bad) if bad else "whole")
  > PY
  > }

Runs each command line n times, killing it after 0 to 1.5 seconds, and
counts the outcomes of the check.

  $ loop() {
  >   local n=$1; shift
  >   for i in $(seq "$n"); do
  >     "$@" >/dev/null 2>&1 &
  >     local pid=$!
  >     sleep "$(python3 -c 'import random; print(random.uniform(0, 1.5))')"
  >     kill -9 "$pid" 2>/dev/null
  >     wait "$pid" 2>/dev/null
  >     whole
  >   done | sort | uniq -c | sed 's/^ */  /'
  > }
  $ printf '%s' '{"project_id":"old"}' >"$conf"
  $ chmod 640 "$conf"

Browser logins (each removes the cache first, so that it logs in anew).
The browser of a killed login lives on and may answer a later login's
callback with its own state, which spoils that login (as it should); the
browsers are noted and stopped afterwards.

  $ cat >"$HOME/noted-browser" <<EOF
  > #!/bin/sh
  > echo \$\$ >>"$HOME/browsers"
  > exec "$BROWSER" "\$1"
  > EOF
  $ chmod +x "$HOME/noted-browser"
  $ BROWSER="$HOME/noted-browser" loop 15 sh -c 'rm -f "$0"; exec "$TARV" login' "$cache"
    15 whole
  $ kill $(cat "$HOME/browsers") 2>/dev/null; sleep 1

Logouts of a fresh login's cache.

  $ "$TARV" login >/dev/null; cp "$cache" "$HOME/good-cache"
  $ loop 15 sh -c 'cp "$1" "$0"; chmod 600 "$0"; exec "$TARV" logout' "$cache" "$HOME/good-cache"
    15 whole

config, checking and writing three values; config init --non-interactive
the same.

  $ cp "$HOME/good-cache" "$cache"; chmod 600 "$cache"
  $ export KOR_ORGANIZATION_ID=$O1 KOR_PROJECT_ID=$P1
  $ loop 15 tarv config -o $O1 -p $P1 -a web
    15 whole
  $ loop 15 tarv config init --non-interactive -o $O1 -p $P1 -a web
    15 whole

And a run left alone writes the new file, with the file's mode kept.

  $ tarv config init --non-interactive -o $O1 -p $P1 -a api
  Successfully wrote configuration to system
  $ cat "$conf" | short; echo; whole
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"api"}
  whole
