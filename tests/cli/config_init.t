The config init command against kor-emulator seeded with six organizations
(one with a unicode name, one whose name carries terminal sequences, one
with a very long name), their projects and apps. The keys come through a
pipe here; tests in a real terminal are in config_init_tty.t.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh" --seed "$TESTDIR/config_seed.json"
  $ tarv login >/dev/null
  $ . "$TESTDIR/config_helpers.sh"
  $ unset KOR_ORGANIZATION_ID KOR_PROJECT_ID
  $ set -o pipefail
  $ down=$(printf '\033[B') up=$(printf '\033[A') right=$(printf '\033[C') left=$(printf '\033[D')

--non-interactive with nothing configured anywhere: no request, and {}.

  $ tarv config init --non-interactive
  Successfully wrote configuration to system
  $ requests; show "$HOME/.tarv.json"
  {}

Each configured value is verified on its own; values from the environment
are written with the options.

  $ TARV_PROJECT_ID=$P1 tarv config init --non-interactive
  Successfully wrote configuration to system
  $ requests; show "$HOME/.tarv.json" | short
  GET /resource-manager/2019-12-10/projects/PRJ-01 200
  {"project_id":"PRJ-01"}
  $ TARV_ORGANIZATION_ID=$O1 TARV_PROJECT_ID=$P1 tarv config init --non-interactive -a web
  Successfully wrote configuration to system
  $ requests; show "$HOME/.tarv.json" | short
  GET /resource-manager/2019-12-10/organizations/ORG-01 200
  GET /resource-manager/2019-12-10/projects/PRJ-01 200
  GET /secrets/2022-12-01/organizations/ORG-01/projects/PRJ-01/apps/web 200 (requester)
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"web"}

Unknown values: the fixed texts, status 1, the file as it was.

  $ tarv config init --non-interactive -o 10000000-0000-4000-8000-000000000099
  organization ID provided could not be found
  [1]
  $ tarv config init --non-interactive -p nope
  project ID provided could not be found
  [1]
  $ tarv config init --non-interactive -a nope
  app name provided could not be found
  [1]
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"web"}

--local writes .tarv.json here even when TARV_CONFIG_PATH names a file; the
next run still reads TARV_CONFIG_PATH.

  $ TARV_CONFIG_PATH="$HOME/elsewhere.json" tarv config init --non-interactive --local -o $O2
  Successfully wrote configuration to system
  $ show .tarv.json | short; show "$HOME/elsewhere.json"
  {"organization_id":"ORG-02"}
  no file
  $ rm .tarv.json; requests >/dev/null

Interactive: the organizations in the order of the reply. The first frame:
the label, a window of five, the details of the one under the cursor, the
help line. The name with escape sequences is shown inert.

  $ printf '\r\r\r' | tarv config init | first_frame | short
  |\x1b[?25l\x1b[34m?\x1b[0m Multiple organizations found. Please select the one you would like to configure.:  (esc)
  |> example-org
  |\xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 Organizaci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (esc)
  |evil\x1b[2J\x1b]0;pwned\aname
  |long-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
  |fifth-org
  |
  |----- Organization -----
  |\x1b[2mName:\x1b[0m   example-org (esc)
  |\x1b[2mID:\x1b[0m     ORG-01 (esc)
  |\x1b[2mState:\x1b[0m  ACTIVE (esc)
  |\x1b[2mUse the arrow keys to navigate: \xe2\x86\x93 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x90\x1b[0m (esc)
  $ requests >/dev/null

What stays on the screen after choosing the first organization, its first
project and first app (names in order: api before web).

  $ printf '\r\r\r' | tarv config init | screen | short
  \xe2\x9c\x94 example-org (ORG-01) (esc)
  Organization with ID ORG-01 selected
  \xe2\x9c\x94 example-project (PRJ-01) (esc)
  Project with ID PRJ-01 selected
  \xe2\x9c\x94 api (esc)
  Successfully wrote configuration to system
  $ requests
  GET /resource-manager/2019-12-10/organizations 200
  GET /resource-manager/2019-12-10/projects?scope.id=ORG-01&scope.type=ORGANIZATION 200
  GET /secrets/2022-12-01/organizations/ORG-01/projects/PRJ-01/apps 200
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"api"}

Arrows move, left and right page; the options given are replaced by the
choices. The second project of the first organization has no apps: the file
is written without one.

  $ printf '%s\r%s\r' "$right$left$down$up" "$down" | tarv config init -o X -p Y -a Z | screen | short
  \xe2\x9c\x94 example-org (ORG-01) (esc)
  Organization with ID ORG-01 selected
  \xe2\x9c\x94 mobile (PRJ-02) (esc)
  Project with ID PRJ-02 selected
  You have no applications to configure. Try running `tarv apps create` to create a new application
  Successfully wrote configuration to system
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-02","organization_id":"ORG-01"}

The unicode organization has one project, taken without asking; its one app
is still offered.

  $ printf '%s\r\r' "$down" | tarv config init | screen | short
  \xe2\x9c\x94 \xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 Organizaci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (ORG-02) (esc)
  Organization with ID ORG-02 selected
  Project with ID PRJ-03 selected
  \xe2\x9c\x94 only-app (esc)
  Successfully wrote configuration to system
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-03","organization_id":"ORG-02","application_name":"only-app"}

The sixth organization is one page on, and has no projects.

  $ printf '%s\r' "$right" | tarv config init | screen | short
  \xe2\x9c\x94 sixth-org (ORG-06) (esc)
  Organization with ID ORG-06 selected
  unable to get necessary config information error: there are no valid projects for your account
  
  [1]

Ctrl-C, or input that ends, aborts: the frame is taken away, the message
and an empty line follow, status 1, the file unchanged.

  $ printf '%s\003' "$down" | tarv config init | screen
  unable to get necessary config information error: ^C
  
  [1]
  $ tarv config init < /dev/null | screen
  unable to get necessary config information error: ^D
  
  [1]
  $ printf '%s\r' "$down" | tarv config init | screen | short
  \xe2\x9c\x94 \xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 Organizaci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (ORG-02) (esc)
  Organization with ID ORG-02 selected
  Project with ID PRJ-03 selected
  unable to get necessary config information error: ^D
  
  [1]
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-03","organization_id":"ORG-02","application_name":"only-app"}

An option the command does not know: the parser's text on standard error
and the help, nothing more.

  $ tarv config init --bogus
  flag provided but not defined: -bogus
  Usage: tarv config init [options]
  
  Options:
  
  --organization string, -o string  KOR Organization that the app is in
  --project string, -p string       KOR Project that the app is in
  --app-name string, -a string      Name of the Tarvo Secrets App
  --non-interactive string          Writes to the configuration file only values passed in as flags
  --local string                    Writes to a . config file in the current directory
  [1]
