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
  $ . "$TESTDIR/fault_helpers.sh"

Each `run` (fault_helpers.sh) puts one fault kind into one request: it shows
which request and fault, the status, what the terminal shows (a blank line
as "|"), and whether the configuration file changed.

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
