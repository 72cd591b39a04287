#!/usr/bin/env bash
# Builds tarv and kor-emulator (release), starts the emulator in a temporary
# directory, and runs a short tarv session against it: a browser login
# (approved by the emulator's headless browser), the cached tokens, logout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" release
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

# A fresh home, so that the session touches none of the user's own files.
export HOME="$work/home"
mkdir -p "$HOME"
"$emulator" --dir "$work/emulator" >"$work/emulator.out" 2>"$work/emulator.log" &
emulator_pid=$!
for _ in $(seq 1 200); do
  [[ -s $work/emulator/env ]] && break
  sleep 0.05
done
[[ -s $work/emulator/env ]] || { echo "kor-emulator did not start:" >&2; cat "$work/emulator.log" >&2; exit 1; }
set -a
. "$work/emulator/env"
set +a
printf '#!/bin/sh\nexec "%s" approve "$1"\n' "$emulator" >"$work/browser"
chmod +x "$work/browser"
export BROWSER="$work/browser"

run() {
  echo "+ tarv $*"
  "$tarv" "$@"
}
run version
run --help 2>&1 || true
run login
echo "+ ls -l ~/.config/kor"
ls -l "$HOME/.config/kor"
run login
run logout
run logout || true
echo "Quickstart finished."
