# Sourced after config_helpers.sh by the fault transcripts of config and
# config init.
#
# fault JSON: queues one fault of kor-emulator for the next matching request.
fault() { emu_curl -H 'content-type: application/json' -d "$1" "$emu_url/_emulator/faults" >/dev/null; }

# The requests the commands send, and the fault kinds (one a line).
org=/resource-manager/2019-12-10/organizations
project=/resource-manager/2019-12-10/projects
app=/secrets/2022-12-01/
kinds='"status":500,"body":{"code":13,"message":"store down","details":[]}
"status":500,"body":""
"action":"non_json","status":502
"action":"truncate"
"action":"close"'

# run TARGET KIND COMMAND...: one run with one fault. Prints which request
# and fault, the status, what the terminal shows (the blank line after some
# messages as "|"; of config init's selector only what stays on the screen),
# and whether the configuration file changed.
run() {
  local target=$1 kind=$2; shift 2
  printf '%s' '{"project_id":"keep"}' >"$HOME/.tarv.json"
  emu_curl -X DELETE "$emu_url/_emulator/faults" >/dev/null
  fault "{\"path_prefix\":\"$target\",$kind}"
  "$@" >"$HOME/out" 2>&1 </dev/null
  local status=$?
  echo "$(echo "$target" | cut -d/ -f4 | sed 's/^$/apps/') ${kind%%,*}: status $status"
  screen <"$HOME/out" | sed 's/^$/|/; s/^/  /' | short | sed -E "s/$KOR_API_ADDRESS/EMULATOR/g; s/with [0-9]+ bytes/with N bytes/"
  [ "$(cat "$HOME/.tarv.json")" = '{"project_id":"keep"}' ] || echo "  FILE CHANGED"
  requests >/dev/null
}
