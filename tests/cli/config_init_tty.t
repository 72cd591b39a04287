config init in a real terminal (a tmux pane, 100 columns): the selector as
the user sees it, arrows in both cursor modes, paging, Enter, Ctrl-C, Ctrl-Z
and signals, and the terminal as it was found afterwards.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh" --seed "$TESTDIR/config_seed.json"
  $ tarv login >/dev/null
  $ . "$TESTDIR/config_helpers.sh"
  $ unset KOR_ORGANIZATION_ID KOR_PROJECT_ID
  $ printf '{"project_id":"old"}' > "$HOME/.tarv.json"
  $ . "$TESTDIR/tmux.sh"

The organizations: five at a time, the long name cut to the width, the
name with escape sequences inert, the cursor hidden.

  $ run_in_pane '"$TARV" config init; echo "status $?"'
  $ wait_for 'Use the arrow keys'
  $ pane
  |? Multiple organizations found. Please select the one you would like to configure.:
  |> example-org
  |\xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 Organizaci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (esc)
  |evil\x1b[2J\x1b]0;pwned\aname
  |long-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xe2\x80\xa6 (esc)
  |fifth-org
  |
  |----- Organization -----
  |Name:   example-org
  |ID:     10000000-0000-4000-8000-000000000001
  |State:  ACTIVE
  |Use the arrow keys to navigate: \xe2\x86\x93 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x90 (esc)
  $ cursor
  0

Down twice (the second in application cursor mode, ESC O B) moves to the
third, whose details follow it; right pages to the end, left back.

  $ keys Down; keys -l "$(printf '\033OB')"
  $ wait_for 'State:  PENDING_DELETE'
  $ pane | sed -n '2,6p;9,11p'
  |example-org
  |\xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 Organizaci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (esc)
  |> evil\x1b[2J\x1b]0;pwned\aname
  |long-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xe2\x80\xa6 (esc)
  |fifth-org
  |Name:   evil\x1b[2J\x1b]0;pwned\aname
  |ID:     10000000-0000-4000-8000-000000000003
  |State:  PENDING_DELETE
  $ keys Right
  $ wait_for '> sixth-org'
  $ pane | sed -n '2,6p'
  |\xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 Organizaci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (esc)
  |evil\x1b[2J\x1b]0;pwned\aname
  |long-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xe2\x80\xa6 (esc)
  |fifth-org
  |> sixth-org
  $ keys Left
  $ wait_for '> example-org'

Ctrl-C: the drawing goes, the message and an empty line follow, status 1,
the file unchanged, the cursor visible and the terminal cooked again.

  $ keys C-c
  $ wait_for 'status 1'
  $ pane
  |unable to get necessary config information error: ^C
  |
  |status 1
  |$
  $ cursor; cat "$HOME/.tarv.json"; echo
  1
  {"project_id":"old"}
  $ tty_modes
  |tty: icanon echo

Enter through organization, project and app: one line stays for each choice.

  $ run_in_pane '"$TARV" config init; echo "status $?"'
  $ wait_for '> example-org'
  $ keys Enter
  $ wait_for 'Multiple projects found'
  $ pane
  |\xe2\x9c\x94 example-org (10000000-0000-4000-8000-000000000001) (esc)
  |Organization with ID 10000000-0000-4000-8000-000000000001 selected
  |? Multiple projects found. Please select the one you would like to configure.:
  |> example-project
  |mobile
  |
  |----- Project -----
  |Name:        example-project
  |ID:          20000000-0000-4000-8000-000000000001
  |Description: The main project
  |State:       ACTIVE
  |Use the arrow keys to navigate: \xe2\x86\x93 \xe2\x86\x91 \xe2\x86\x92 \xe2\x86\x90 (esc)
  $ keys Enter
  $ wait_for 'Select an application name'
  $ keys Down
  $ wait_for '  api'
  $ keys Enter
  $ wait_for 'status 0'
  $ pane | short
  |\xe2\x9c\x94 example-org (ORG-01) (esc)
  |Organization with ID ORG-01 selected
  |\xe2\x9c\x94 example-project (PRJ-01) (esc)
  |Project with ID PRJ-01 selected
  |\xe2\x9c\x94 web (esc)
  |Successfully wrote configuration to system
  |status 0
  |$
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"web"}
  $ cursor; tty_modes
  1
  |tty: icanon echo

Ctrl-Z stops tarv with the terminal given back; fg brings the selector back.

  $ run_in_pane '"$TARV" config init --local; echo "status $?"'
  $ wait_for '> example-org'
  $ keys Down
  $ wait_for '> Ünïcödé'
  $ keys C-z
  $ wait_for 'Stopped'
  $ cursor; tty_modes
  1
  |tty: icanon echo
  $ run_in_pane 'fg; echo "status $?"'
  $ wait_for 'Use the arrow keys'
  $ keys Enter
  $ wait_for 'Select an application name'
  $ keys Enter
  $ wait_for 'status 0'
  $ pane | short
  |"$TARV" config init --local
  |\xe2\x9c\x94 \xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 Organizaci\xc3\xb3n \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e (ORG-02) (esc)
  |Organization with ID ORG-02 selected
  |Project with ID PRJ-03 selected
  |\xe2\x9c\x94 only-app (esc)
  |Successfully wrote configuration to system
  |status 0
  |$
  $ show .tarv.json | short
  {"project_id":"PRJ-03","organization_id":"ORG-02","application_name":"only-app"}

SIGTERM and SIGHUP in the selector: the drawing is taken away, the terminal
put back, then the signal ends tarv; the file is unchanged.

  $ for sig in TERM HUP; do
  >   run_in_pane '"$TARV" config init; echo "status $?"'
  >   wait_for 'Use the arrow keys' && kill -$sig "$(pane_child)" && wait_for 'status 1'
  >   pane; cursor; tty_modes
  > done
  |Terminated
  |status 143
  |$
  1
  |tty: icanon echo
  |Hangup
  |status 129
  |$
  1
  |tty: icanon echo
  $ show "$HOME/.tarv.json" | short
  {"project_id":"PRJ-01","organization_id":"ORG-01","application_name":"web"}
