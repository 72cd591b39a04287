#!/usr/bin/env bash
# The README's main command. Builds tarv and kor-emulator (release), starts a
# fresh emulator in a temporary directory and walks through a whole session
# the way a user types it: browser login (approved by the emulator's headless
# browser), configuration, an app with two secrets, reading, updating and
# listing them, a program run with the app's secrets in its environment, JSON
# output and logout. Each step is echoed before it runs; the first step that
# ends with another exit status than expected stops the script and is named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" release tarv kor-emulator
tarv="$root/build/release/src/tarv"
emulator="$root/build/release/tools/kor-emulator/kor-emulator"

work=$(mktemp -d)
emulator_pid=
cleanup() {
  if [[ -n $emulator_pid ]]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh home and working directory and none of the caller's tarv, platform
# or proxy settings, so that the session touches none of the user's own files
# and reaches nothing but the emulator on loopback.
for v in $(compgen -e | grep -E '^(TARV|KOR)_' || true); do unset "$v"; done
unset SSL_CERT_FILE SSL_CERT_DIR HTTPS_PROXY HTTP_PROXY https_proxy http_proxy NO_PROXY no_proxy
export HOME="$work/home"
mkdir -p "$HOME" "$work/project"
cd "$work/project"

"$emulator" --dir "$work/emulator" >"$work/emulator.out" 2>"$work/emulator.log" &
emulator_pid=$!
for _ in $(seq 1 200); do
  [[ -s $work/emulator/env ]] && break
  sleep 0.05
done
[[ -s $work/emulator/env ]] || { echo "kor-emulator did not start:" >&2; cat "$work/emulator.log" >&2; exit 1; }
# Where the platform is and how to trust it go into the environment; the
# organization and project are given to `config init` instead, as a user who
# picked them in the portal would.
. "$work/emulator/env"
export KOR_AUTH_URL KOR_API_ADDRESS KOR_OAUTH_CLIENT_ID SSL_CERT_FILE
organization=$KOR_ORGANIZATION_ID project=$KOR_PROJECT_ID
unset KOR_ORGANIZATION_ID KOR_PROJECT_ID
printf '#!/bin/sh\nexec "%s" approve "$1"\n' "$emulator" >"$work/browser"
chmod +x "$work/browser"
export BROWSER="$work/browser"

# The words of a command line as a user would type them: quoted only where
# the shell needs it.
typed() {
  local words=() w
  for w in "$@"; do
    if [[ $w =~ ^[A-Za-z0-9_./:=@%+,-]+$ ]]; then
      words+=("$w")
    else
      words+=("'${w//\'/\'\\\'\'}'")
    fi
  done
  echo "${words[*]}"
}

steps=0
fail() {
  echo >&2
  echo "quickstart: step $steps failed: $1" >&2
  exit 1
}

# expect STATUS LINE ACTUAL: stops the quickstart unless ACTUAL is STATUS.
expect() {
  [[ $3 -eq $1 ]] || fail "\`$2\` ended with status $3, expected $1."
}

# step STATUS ARGS...: one tarv command, echoed as typed, that must end with STATUS.
step() {
  local want=$1 status=0 line
  shift
  steps=$((steps + 1))
  line=$(typed tarv "$@")
  printf '\n$ %s\n' "$line"
  "$tarv" "$@" || status=$?
  expect "$want" "$line" "$status"
}

# step_filtered PATTERN ARGS...: a tarv command whose output is filtered with
# grep -E PATTERN; tarv must succeed and every line that matches is shown.
step_filtered() {
  local pattern=$1 line statuses
  shift
  steps=$((steps + 1))
  line="$(typed tarv "$@") | $(typed grep -E "$pattern")"
  printf '\n$ %s\n' "$line"
  set +e
  "$tarv" "$@" | grep -E "$pattern"
  statuses=("${PIPESTATUS[@]}")
  set -e
  expect 0 "$line" "${statuses[0]}"
  [[ ${statuses[1]} -eq 0 ]] || fail "\`$line\` showed no line."
}

app=demo-app
step 0 version
step 0 login
step 0 config init --non-interactive -o "$organization" -p "$project"
step 0 apps create -d "Secrets of the quickstart" "$app"
step 0 apps
step 0 config -a "$app"
step 0 secrets create DB_PASSWORD=correct-horse
step 0 secrets create API_KEY demo-key-1234
step 0 secrets
step 0 secrets get db_password
step 0 secrets get --plaintext db_password
step 0 secrets update DB_PASSWORD=battery-staple
step 0 secrets versions db_password
step_filtered '^(DB_PASSWORD|API_KEY)=' run -c printenv
step 0 apps -f json
step 0 logout
step 1 secrets
echo
echo "Quickstart finished: $steps steps, each with the status expected."
