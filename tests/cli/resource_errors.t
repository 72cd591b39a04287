What a user of the apps and secrets commands sees when something is missing
or the service fails, against kor-emulator (logged in with `tarv login`
through its browser approver). Every error is one line on standard output
and status 1.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ . "$TESTDIR/resources.sh"
  $ tarv apps create web >/dev/null
  $ tarv secrets create -a web COLOR=blue >/dev/null
  $ requests >/dev/null

No organization: neither the platform's variable nor a configuration file
gives one, or an empty option clears it. Nothing is sent.

  $ (unset KOR_ORGANIZATION_ID; tarv apps)
  Error: organization ID must be set via `tarv config init` or passed in
  [1]
  $ tarv secrets -a web -o ''
  Error: organization ID must be set via `tarv config init` or passed in
  [1]
  $ tarv apps get -p '' web
  Error: project ID must be set via `tarv config init` or passed in
  [1]

secrets versions says ERROR for its own checks, Error for the service's.

  $ tarv secrets versions -a web -o '' color
  ERROR: organization ID must be set via `tarv config init` or passed in
  [1]

No app, or "-" as a name, which counts as not given.

  $ tarv secrets get color
  Error: no application name was provided for an operation on a secret
  [1]
  $ tarv secrets get -a - color
  Error: no application name was provided for an operation on a secret
  [1]
  $ tarv apps get -
  Error: no application name was provided for an operation on a secret
  [1]
  $ tarv apps create -
  Error: there was no application name provided for the application call made
  [1]
  $ tarv apps delete -
  Error: there was no application name provided for the application call made
  [1]
  $ tarv secrets versions -a web -
  ERROR: there was no secret name provided in the command invocation
  [1]
  $ requests
  connections: none

An unknown app or secret: the service's own message.

  $ tarv apps get nosuch
  Failed to get app
  Error: app "nosuch" not found
  [1]
  $ tarv secrets -a nosuch
  Error: app "nosuch" not found
  [1]
  $ tarv secrets versions -a web nosuch
  Error: secret "nosuch" not found in app "web"
  [1]
  $ tarv apps create web
  Error: app "web" already exists
  [1]
  $ requests
  GET /apps/nosuch 404
  GET /apps/nosuch/secrets 404
  GET /apps/web/secrets/nosuch/versions 404
  POST /apps 409 {"name":"web","sync_integrations":null}
  connections to emulator: 4

A service error of 500: with an RPC status, its message; without one, "Error: "
alone. Nothing goes to standard error.

  $ fault '{"path_prefix":"/secrets/","status":500,"body":{"code":13,"message":"database unavailable","details":[]}}'
  $ tarv apps
  Error: database unavailable
  [1]
  $ fault '{"path_prefix":"/secrets/","status":500,"body":""}'
  $ tarv secrets -a web 2>&1 >/dev/null
  [1]
  $ fault '{"path_prefix":"/secrets/","status":500,"body":""}'
  $ tarv secrets -a web
  Error: 
  [1]
  $ fault '{"path_prefix":"/secrets/","status":500,"body":{"error":"not an RPC status"}}'
  $ tarv secrets get -a web color
  Error: 
  [1]

Answers that cannot be read: an HTML page, JSON of the wrong shape, a body
cut off mid-answer, a connection closed before any answer, a 2xx other than
200.

  $ fault '{"path_prefix":"/secrets/","action":"non_json","status":502}'
  $ tarv apps
  Error: the text consumer cannot read a body into this value
  [1]
  $ fault '{"path_prefix":"/secrets/","status":200,"body":"{\"apps\":[{\"name\":5}]}","content_type":"application/json"}'
  $ tarv apps
  Error: json: cannot unmarshal number into field Secrets20221201ListAppsResponse.apps.0.name of type string
  [1]
  $ fault '{"path_prefix":"/secrets/","action":"truncate"}'
  $ tarv secrets versions -a web color
  Error: Get "https://127\.0\.0\.1:[0-9]+/secrets/2022-12-01/organizations/[-0-9]+/projects/[-0-9]+/apps/web/secrets/color/versions": transfer closed with [0-9]+ bytes remaining to read (re)
  [1]
  $ fault '{"path_prefix":"/secrets/","action":"close"}'
  $ tarv secrets delete -a web color
  Error: Delete "https://127\.0\.0\.1:[0-9]+/secrets/2022-12-01/organizations/[-0-9]+/projects/[-0-9]+/apps/web/secrets/color": EOF (re)
  [1]
  $ fault '{"path_prefix":"/secrets/","status":204}'
  $ tarv apps
  Error: unexpected success response: content available as default response in error (status 204): '[GET /secrets/2022-12-01/organizations/{location.organization_id}/projects/{location.project_id}/apps][204] ListApps default  &{Code:0 Details:[] Message:}'
  [1]
  $ requests
  GET /apps 500
  GET /apps/web/secrets 500
  GET /apps/web/secrets 500
  GET /apps/web/secrets/color 500
  GET /apps 502
  GET /apps 200
  GET /apps/web/secrets/color/versions 200
  DELETE /apps/web/secrets/color 0
  GET /apps 204
  connections to emulator: 9

A reply without the record the command shows is an error, not an empty line.

  $ fault '{"path_prefix":"/secrets/","status":200,"body":{}}'
  $ tarv apps get web
  Error: the service's reply holds no app
  [1]
  $ fault '{"path_prefix":"/secrets/","status":200,"body":{"secret":{"name":"color"}}}'
  $ tarv secrets get -a web --plaintext color
  Error: the service's reply holds no secret
  [1]

A list the reply did not hold at all is null in JSON; an empty one is [].

  $ fault '{"path_prefix":"/secrets/","status":200,"body":{}}'
  $ tarv apps -f json
  null
  $ fault '{"path_prefix":"/secrets/","status":200,"body":{"apps":[]}}'
  $ tarv apps -f json
  []

A lookup that fails for any reason lets the create go on.

  $ fault '{"method":"GET","path_prefix":"/secrets/","action":"close"}'
  $ requests >/dev/null
  $ tarv secrets create -a web SIZE=xl
  Successfully created secret with name size
  $ requests
  GET /apps/web/secrets/size 0
  POST /apps/web/kv 200 {"secret_name":"size","secret_value":"[redacted]"}
  connections to emulator: 2

Option errors: the parser's text on standard error, the help on standard
output; most commands repeat the text there, apps get and secrets versions
do not.

  $ tarv apps -x 2>&1 >/dev/null
  flag provided but not defined: -x
  [1]
  $ tarv apps -x 2>/dev/null | sed -n '1p;$p'
  Usage: tarv apps <subcommand> [options]
  flag provided but not defined: -x
  $ tarv apps get -x 2>/dev/null | sed -n '1p;$p'
  Usage: tarv apps get [options] APP_NAME
    --format string, -f string        The output format you would like (json)
  $ tarv secrets get -a web -plaintext=maybe color 2>/dev/null | tail -1
  invalid boolean value "maybe" for -plaintext: parsing "maybe": invalid syntax
  $ tarv secrets versions -f 2>&1 >/dev/null
  flag needs an argument: -f
  [1]
  $ tarv secrets versions -f 2>/dev/null | tail -1
    --format string, -f string           The output format you would like (json)

A flag after the name is one more argument: the help, and nothing sent.

  $ tarv apps create web -d 'Web site' | head -1
  Usage: tarv apps create [options] APP_NAME
  $ tarv secrets get -a web color --plaintext | head -1
  Usage: tarv secrets get [options] secret_name
  $ requests
  connections: none

A service that does not answer: the call gives up after its 30 seconds.

  $ fault '{"path_prefix":"/secrets/","delay_ms":35000}'
  $ tarv apps
  Error: Get "https://127\.0\.0\.1:[0-9]+/secrets/2022-12-01/organizations/[-0-9]+/projects/[-0-9]+/apps": context deadline exceeded (re)
  [1]
