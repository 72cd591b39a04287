What config init with its selector shows when a request to the platform
fails (config and config init --non-interactive are in config_faults.t), in
each way kor-emulator can fail one: a server error with and without a status
body, an answer that is not JSON or breaks off, a connection closed, a
platform that does not answer within 30 seconds. Each fault goes into each
request the command sends in turn. Every time: status 1, the error and
nothing else, no crash, no hang, and the configuration file as it was.

One exception, by design of HTTP clients: a kept-alive connection that the
server closes before answering is taken for a stale one, and the request is
sent once more on a new connection. The project and app lists follow the
organization list on kept-alive connections, so their closed connections
are retried, succeed, and the command completes.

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

config init lists organizations, projects and apps for the selector (the
keys choose the first of each).

  $ echo "$kinds" | while read -r kind; do
  >   for target in $org $project $app; do run $target "$kind" sh -c 'printf "\r\r\r" | "$TARV" config init'; done
  > done
  organizations "status":500: status 1
    unable to get necessary config information error: [GET /resource-manager/2019-12-10/organizations][500] OrganizationService_List default  &{Code:13 Details:[] Message:store down}
    |
  projects "status":500: status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    unable to get necessary config information error: [GET /resource-manager/2019-12-10/projects][500] ProjectService_List default  &{Code:13 Details:[] Message:store down}
    |
  apps "status":500: status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    \xe2\x9c\x94 example-project (PRJ-01) (esc)
    Project with ID PRJ-01 selected
    unable to get necessary config information error: [GET /secrets/2022-12-01/organizations/{location.organization_id}/projects/{location.project_id}/apps][500] ListApps default  &{Code:13 Details:[] Message:store down}
    |
  organizations "status":500: status 1
    unable to get necessary config information error: [GET /resource-manager/2019-12-10/organizations][500] OrganizationService_List default  &{Code:0 Details:[] Message:}
    |
  projects "status":500: status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    unable to get necessary config information error: [GET /resource-manager/2019-12-10/projects][500] ProjectService_List default  &{Code:0 Details:[] Message:}
    |
  apps "status":500: status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    \xe2\x9c\x94 example-project (PRJ-01) (esc)
    Project with ID PRJ-01 selected
    unable to get necessary config information error: [GET /secrets/2022-12-01/organizations/{location.organization_id}/projects/{location.project_id}/apps][500] ListApps default  &{Code:0 Details:[] Message:}
    |
  organizations "action":"non_json": status 1
    unable to get necessary config information error: the text consumer cannot read a body into this value
    |
  projects "action":"non_json": status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    unable to get necessary config information error: the text consumer cannot read a body into this value
    |
  apps "action":"non_json": status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    \xe2\x9c\x94 example-project (PRJ-01) (esc)
    Project with ID PRJ-01 selected
    unable to get necessary config information error: the text consumer cannot read a body into this value
    |
  organizations "action":"truncate": status 1
    unable to get necessary config information error: Get "https://EMULATOR/resource-manager/2019-12-10/organizations": transfer closed with N bytes remaining to read
    |
  projects "action":"truncate": status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    unable to get necessary config information error: Get "https://EMULATOR/resource-manager/2019-12-10/projects?scope.id=ORG-01&scope.type=ORGANIZATION": transfer closed with N bytes remaining to read
    |
  apps "action":"truncate": status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    \xe2\x9c\x94 example-project (PRJ-01) (esc)
    Project with ID PRJ-01 selected
    unable to get necessary config information error: Get "https://EMULATOR/secrets/2022-12-01/organizations/ORG-01/projects/PRJ-01/apps": transfer closed with N bytes remaining to read
    |
  organizations "action":"close": status 1
    unable to get necessary config information error: Get "https://EMULATOR/resource-manager/2019-12-10/organizations": EOF
    |
  projects "action":"close": status 0
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    \xe2\x9c\x94 example-project (PRJ-01) (esc)
    Project with ID PRJ-01 selected
    \xe2\x9c\x94 api (esc)
    Successfully wrote configuration to system
    FILE CHANGED
  apps "action":"close": status 0
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    \xe2\x9c\x94 example-project (PRJ-01) (esc)
    Project with ID PRJ-01 selected
    \xe2\x9c\x94 api (esc)
    Successfully wrote configuration to system
    FILE CHANGED

A platform that does not answer: each list gives up after 30 seconds.

  $ run $org '"delay_ms":40000' sh -c 'printf "\r\r\r" | "$TARV" config init'
  organizations "delay_ms":40000: status 1
    unable to get necessary config information error: Get "https://EMULATOR/resource-manager/2019-12-10/organizations": context deadline exceeded
    |
  $ run $project '"delay_ms":40000' sh -c 'printf "\r\r\r" | "$TARV" config init'
  projects "delay_ms":40000: status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    unable to get necessary config information error: Get "https://EMULATOR/resource-manager/2019-12-10/projects?scope.id=ORG-01&scope.type=ORGANIZATION": context deadline exceeded
    |
  $ run $app '"delay_ms":40000' sh -c 'printf "\r\r\r" | "$TARV" config init'
  apps "delay_ms":40000: status 1
    \xe2\x9c\x94 example-org (ORG-01) (esc)
    Organization with ID ORG-01 selected
    \xe2\x9c\x94 example-project (PRJ-01) (esc)
    Project with ID PRJ-01 selected
    unable to get necessary config information error: Get "https://EMULATOR/secrets/2022-12-01/organizations/ORG-01/projects/PRJ-01/apps": context deadline exceeded
    |
