# Sourced by the transcripts that need the platform: starts kor-emulator in
# a directory of the test, points tarv at it (with its CA as the only extra
# trust), sets BROWSER to its headless approver, and stops it when the
# transcript ends.
emu_dir="$HOME/../emulator"
mkdir -p "$emu_dir"
"$EMULATOR" --dir "$emu_dir" "$@" >"$emu_dir/stdout" 2>"$emu_dir/log" &
emu_pid=$!
for _ in $(seq 1 200); do
  [ -s "$emu_dir/emulator.json" ] && [ -s "$emu_dir/env" ] && break
  sleep 0.05
done
set -a
. "$emu_dir/env"
set +a
cat >"$HOME/browser" <<BROWSER_SCRIPT
#!/bin/sh
exec "$EMULATOR" approve "\$1" >>"$emu_dir/approve.log" 2>&1
BROWSER_SCRIPT
chmod +x "$HOME/browser"
export BROWSER="$HOME/browser"
stop_emulator() {
  kill "$emu_pid" 2>/dev/null
  wait "$emu_pid" 2>/dev/null
}
trap stop_emulator EXIT
emu() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$emu_dir/emulator.json" "$1"; }
