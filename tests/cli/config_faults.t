What config and config init show when a request to the platform fails, in
each way kor-emulator can fail one: a server error with and without a status
body, an answer that is not JSON or breaks off, a connection closed, a
platform that does not answer within 30 seconds. Each fault goes into each
request the command sends in turn. Every time: status 1, the error and
nothing else, no crash, no hang, and the configuration file as it was. The
reason of a failed check is not shown, only which value could not be
verified.

One exception, by design of HTTP clients: a kept-alive connection that the
server closes before answering is taken for a stale one, and the request is
sent once more on a new connection. The project check follows the
organization's on the same connection, so its closed connection is retried,
succeeds, and the command completes.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh" --seed "$TESTDIR/config_seed.json"
  $ tarv login >/dev/null
  $ . "$TESTDIR/config_helpers.sh"
  $ unset KOR_ORGANIZATION_ID KOR_PROJECT_ID
  $ printf '%s' '{"project_id":"keep"}' >"$HOME/.tarv.json"
  $ fault() { emu_curl -H 'content-type: application/json' -d "$1" "$emu_url/_emulator/faults" >/dev/null; }

The requests each command sends, and the fault kinds.

  $ org=/resource-manager/2019-12-10/organizations
  $ project=/resource-manager/2019-12-10/projects
  $ app=/secrets/2022-12-01/
  $ kinds='"status":500,"body":{"code":13,"message":"store down","details":[]}
  > "status":500,"body":""
  > "action":"non_json","status":502
  > "action":"truncate"
  > "action":"close"'

One run with one fault: which request and fault, the status, what the
terminal shows (the blank line after some messages as "|"), and whether the
file changed. The selector of config init draws on the terminal: only what
stays on the screen is shown.

  $ run() {
  >   local target=$1 kind=$2; shift 2
  >   printf '%s' '{"project_id":"keep"}' >"$HOME/.tarv.json"
  >   emu_curl -X DELETE "$emu_url/_emulator/faults" >/dev/null
  >   fault "{\"path_prefix\":\"$target\",$kind}"
  >   "$@" >"$HOME/out" 2>&1 </dev/null
  >   local status=$?
  >   echo "$(echo "$target" | cut -d/ -f4 | sed 's/^$/apps/') ${kind%%,*}: status $status"
  >   screen <"$HOME/out" | sed 's/^$/|/; s/^/  /' | short | sed -E "s/$KOR_API_ADDRESS/EMULATOR/g; s/with [0-9]+ bytes/with N bytes/"
  >   [ "$(cat "$HOME/.tarv.json")" = '{"project_id":"keep"}' ] || echo "  FILE CHANGED"
  >   requests >/dev/null
  > }

config checks organization, project and app, then writes.

  $ echo "$kinds" | while read -r kind; do
  >   for target in $org $project $app; do run $target "$kind" tarv config -o $O1 -p $P1 -a web; done
  > done
  organizations "status":500: status 1
    organization ID provided could not be found
  projects "status":500: status 1
    project ID provided could not be found
  apps "status":500: status 1
    app name provided could not be found
  organizations "status":500: status 1
    organization ID provided could not be found
  projects "status":500: status 1
    project ID provided could not be found
  apps "status":500: status 1
    app name provided could not be found
  organizations "action":"non_json": status 1
    organization ID provided could not be found
  projects "action":"non_json": status 1
    project ID provided could not be found
  apps "action":"non_json": status 1
    app name provided could not be found
  organizations "action":"truncate": status 1
    organization ID provided could not be found
  projects "action":"truncate": status 1
    project ID provided could not be found
  apps "action":"truncate": status 1
    app name provided could not be found
  organizations "action":"close": status 1
    organization ID provided could not be found
  projects "action":"close": status 0
    App Name: web
    Project ID: PRJ-01
    Organization ID: ORG-01
    FILE CHANGED
  apps "action":"close": status 1
    app name provided could not be found

config init --non-interactive checks the same three.

  $ echo "$kinds" | while read -r kind; do
  >   for target in $org $project $app; do run $target "$kind" tarv config init --non-interactive -o $O1 -p $P1 -a web; done
  > done
  organizations "status":500: status 1
    organization ID provided could not be found
  projects "status":500: status 1
    project ID provided could not be found
  apps "status":500: status 1
    app name provided could not be found
  organizations "status":500: status 1
    organization ID provided could not be found
  projects "status":500: status 1
    project ID provided could not be found
  apps "status":500: status 1
    app name provided could not be found
  organizations "action":"non_json": status 1
    organization ID provided could not be found
  projects "action":"non_json": status 1
    project ID provided could not be found
  apps "action":"non_json": status 1
    app name provided could not be found
  organizations "action":"truncate": status 1
    organization ID provided could not be found
  projects "action":"truncate": status 1
    project ID provided could not be found
  apps "action":"truncate": status 1
    app name provided could not be found
  organizations "action":"close": status 1
    organization ID provided could not be found
  projects "action":"close": status 0
    Successfully wrote configuration to system
    FILE CHANGED
  apps "action":"close": status 1
    app name provided could not be found

A platform that does not answer: the check gives up after 30 seconds.

  $ run $org '"delay_ms":40000' tarv config -o $O1 -p $P1 -a web
  organizations "delay_ms":40000: status 1
    organization ID provided could not be found
  $ run $project '"delay_ms":40000' tarv config init --non-interactive -p $P1
  projects "delay_ms":40000: status 1
    project ID provided could not be found
