The config command against kor-emulator seeded with several organizations,
projects and apps: what it shows, what it checks, and when it writes.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh" --seed "$TESTDIR/config_seed.json"
  $ tarv login >/dev/null
  $ . "$TESTDIR/config_helpers.sh"

Without the platform's organization and project in the environment and
without a file, nothing is known: a warning, status 0, no request, no file,
even when an organization is given.

  $ unset KOR_ORGANIZATION_ID KOR_PROJECT_ID
  $ tarv config
  No configuration has been found. Try running `tarv config init`
  $ tarv config -o $O1
  No configuration has been found. Try running `tarv config init`
  $ requests; show "$HOME/.tarv.json"
  no file

Given both, the values are checked and shown, and written because they were
given. The app check goes through the secrets client, with its requester
header; the resource manager checks do not carry it.

  $ tarv config -o $O1 -p $P1 | short
  App Name: 
  Project ID: PRJ-01
  Organization ID: ORG-01
  $ requests; show "$HOME/.tarv.json" | short
  GET /resource-manager/2019-12-10/organizations/ORG-01 200
  GET /resource-manager/2019-12-10/projects/PRJ-01 200
  {"project_id":"PRJ-01","organization_id":"ORG-01"}
  $ tarv config -a web | short
  App Name: web
  Project ID: PRJ-01
  Organization ID: ORG-01
  $ requests; show "$HOME/.tarv.json" | short
  GET /resource-manager/2019-12-10/organizations/ORG-01 200
  GET /resource-manager/2019-12-10/projects/PRJ-01 200
  GET /secrets/2022-12-01/organizations/ORG-01/projects/PRJ-01/apps/web 200 (requester)
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"web"}

No option: checked and shown, not written. --local alone writes nothing
either, and arguments after the options are ignored.

  $ touch -d 2001-01-01 "$HOME/.tarv.json"
  $ tarv config | short
  App Name: web
  Project ID: PRJ-01
  Organization ID: ORG-01
  $ tarv config --local extra | short
  App Name: web
  Project ID: PRJ-01
  Organization ID: ORG-01
  $ ls -a; date -r "$HOME/.tarv.json" +%Y
  .
  ..
  2001

Values the platform does not know: only the fixed texts, status 1, the file
as it was. Checks stop at the first failure.

  $ requests >/dev/null
  $ tarv config -a nope
  app name provided could not be found
  [1]
  $ tarv config -o 10000000-0000-4000-8000-000000000099 -a api
  organization ID provided could not be found
  [1]
  $ tarv config -p 20000000-0000-4000-8000-000000000099
  project ID provided could not be found
  [1]
  $ requests
  GET /resource-manager/2019-12-10/organizations/ORG-01 200
  GET /resource-manager/2019-12-10/projects/PRJ-01 200
  GET /secrets/2022-12-01/organizations/ORG-01/projects/PRJ-01/apps/nope 404 (requester)
  GET /resource-manager/2019-12-10/organizations/10000000-0000-4000-8000-000000000099 404
  GET /resource-manager/2019-12-10/organizations/ORG-01 200
  GET /resource-manager/2019-12-10/projects/20000000-0000-4000-8000-000000000099 404
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"web"}

A platform that does not answer is reported the same way.

  $ KOR_API_ADDRESS=127.0.0.1:1 tarv config
  organization ID provided could not be found
  [1]

An empty app name counts as given: no app check, and the file loses its key.

  $ tarv config -a "" | short
  App Name: 
  Project ID: PRJ-01
  Organization ID: ORG-01
  $ requests; show "$HOME/.tarv.json" | short
  GET /resource-manager/2019-12-10/organizations/ORG-01 200
  GET /resource-manager/2019-12-10/projects/PRJ-01 200
  {"project_id":"PRJ-01","organization_id":"ORG-01"}

Values from the environment and from the platform's own variables are
written along with a given app; --local writes .tarv.json here, which is
then read in place of the per-user file.

  $ TARV_PROJECT_ID=$P2 tarv config --local -a api
  app name provided could not be found
  [1]
  $ TARV_ORGANIZATION_ID=$O2 TARV_PROJECT_ID=$P3 tarv config --local -a only-app | short
  App Name: only-app
  Project ID: PRJ-03
  Organization ID: ORG-02
  $ show .tarv.json | short; show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-03","organization_id":"ORG-02","application_name":"only-app"}
  {"project_id":"PRJ-01","organization_id":"ORG-01"}
  $ tarv config | short
  App Name: only-app
  Project ID: PRJ-03
  Organization ID: ORG-02
  $ rm .tarv.json
  $ KOR_ORGANIZATION_ID=$O1 KOR_PROJECT_ID=$P1 TARV_CONFIG_PATH="$HOME/other.json" tarv config -a web | short
  App Name: web
  Project ID: PRJ-01
  Organization ID: ORG-01
  $ show "$HOME/other.json" | short
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"web"}

An option the command does not know: the parser's text on standard error,
the help and the text again on standard output.

  $ tarv config -x 2>/dev/null
  Usage: tarv config [options]
  
    Retrieves the current configuration information including,
    configured app, organization id and project id. If flags
    are provided, it will update the associated flags.
  
  Options:
    --local string                    Writes to a . config file in the current directory
  flag provided but not defined: -x
  [1]
  $ tarv config -x 2>&1 >/dev/null
  flag provided but not defined: -x
  [1]
