A program run with an app's secrets in its environment: what it sees, what
reaches it from the command string, and the status tarv ends with.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ tarv login > /dev/null
  $ tarv apps create web > /dev/null
  $ tarv secrets create -a web greeting=hello
  Successfully created secret with name greeting
  $ export TARV_APPLICATION_NAME=web

The inherited variables come first, in their order, then the secret under its
upper-cased name. tarv adds nothing of its own to the output.

  $ tarv run -c printenv > seen
  $ tail -n 1 seen
  GREETING=hello
  $ diff <(head -n -1 seen | grep -v '^_=') <(printenv | grep -v '^_=') && echo same
  same

A secret replaces an inherited variable of the same name; the program is
still found along tarv's own PATH.

  $ tarv apps create paths > /dev/null
  $ tarv secrets create -a paths path=/nonexistent > /dev/null
  $ tarv run -a paths -c printenv | grep -c '^PATH='
  1
  $ tarv run -a paths -c "printenv PATH"
  /nonexistent
  $ GREETING=inherited tarv run -c "printenv GREETING"
  hello

An app without secrets passes the inherited environment alone.

  $ tarv apps create bare > /dev/null
  $ diff <(tarv run -a bare -c printenv | grep -v '^_=') <(printenv | grep -v '^_=') && echo same
  same

The command string is cut at every single space and nothing else: two spaces
give an empty argument, quotes are ordinary characters, a tab stays inside.

  $ tarv run -c "printf [%s] a  b"; echo
  [a][][b]
  $ tarv run -c "printf [%s] 'a b' \"c\""; echo
  ['a][b']["c"]
  $ tarv run -c "printf [%s] a	b"; echo
  [a\tb] (esc)

The program's exit status is tarv's; a program ended by a signal gives 128
and the signal's number, as shells report it.

  $ printf '#!/bin/sh\nexit 3\n' > exit3; chmod +x exit3
  $ tarv run -c ./exit3
  [3]
  $ printf '#!/bin/sh\nkill -SEGV $$\n' > crash; chmod +x crash
  $ tarv run -c ./crash
  [139]
  $ tarv run -c false
  [1]

Standard input is tarv's own.

  $ printf 'echo from stdin; exit 5\n' | tarv run -c sh
  from stdin
  [5]

No --command, a positional program, an app named "-" (the option's "-"
means not given; the app is checked before the command).

  $ tarv run
  Error: no child command provided for run command
  [1]
  $ tarv run printenv
  Usage: tarv run [options] --command="child process invocation"
  
    Runs the provided command as a child process while injecting
    all of the app's secrets as environment variables, with all secret names
    converted to upper-case. Logs and exit codes from the command are
    forwarded to the run output.
  
  Options:
  
    --command string, -c string          Defines the invocation of the child process to inject secrets to
    --organization string, -o string     KOR Organization that the app is in
    --project string, -p string          KOR Project that the app is in
    --app-name string, -a string         The app that we pull all secrets from
  [1]
  $ TARV_APPLICATION_NAME=- tarv run -a -
  Error: no application name was provided for an operation on a secret
  [1]
  $ tarv run -a "" -c printenv
  Error: no application name was provided for an operation on a secret
  [1]
  $ tarv run -a nosuch -c printenv
  Error: app "nosuch" not found
  [1]

A standard stream tarv was started without reaches the program as /dev/null,
never as one of tarv's own connections.

  $ tarv run -c "readlink /proc/self/fd/0" <&-
  /dev/null
