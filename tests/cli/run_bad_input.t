run with bad input: programs that cannot start, odd secrets from the service,
many secrets, children that misbehave, and signals to tarv. Each ends with
the documented message or the program's own status; nothing hangs and
nothing is left running.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ tarv login > /dev/null
  $ tarv apps create web > /dev/null
  $ export TARV_APPLICATION_NAME=web

Programs that cannot be started.

  $ tarv run -c tarv-no-such-program
  Error: exec: "tarv-no-such-program": executable file not found in $PATH
  [1]
  $ mkdir sub && tarv run -c ./sub
  Error: fork/exec ./sub: is a directory
  [1]
  $ printf 'echo hi\n' > plain && tarv run -c ./plain
  Error: fork/exec ./plain: permission denied
  [1]
  $ tarv run -c ./no/such
  Error: fork/exec ./no/such: no such file or directory
  [1]
  $ tarv run -c "   "
  Error: missing command
  [1]
  $ tarv run -c " printenv"
  Error: missing command
  [1]

A name is looked up only in the absolute directories of the PATH: a match
under a relative entry would run whatever the working directory holds.

  $ mkdir bin && printf '#!/bin/sh\necho planted\n' > bin/planted && chmod +x bin/planted
  $ PATH="bin:$PATH" tarv run -c planted
  Error: exec: "planted": cannot run executable found relative to current directory
  [1]
  $ tarv run -c bin/planted
  planted

Secrets as the service may send them: names that are no variable names are
upper-cased and passed on as they are, values keep their line breaks, and of
two names that are the same in upper case the later one wins.

  $ open_path="/secrets/2022-12-01/organizations/$KOR_ORGANIZATION_ID/projects/$KOR_PROJECT_ID/apps/web/open"
  $ reply() {
  >   python3 -c 'import json,sys; print(json.dumps({"method":"GET","path":sys.argv[1],"status":200,"body":json.load(sys.stdin)}))' "$open_path" |
  >   curl -s --cacert "$SSL_CERT_FILE" -H 'Content-Type: application/json' --data-binary @- "https://$KOR_API_ADDRESS/_emulator/faults" > /dev/null
  > }
  $ echo '{"secrets":[{"name":"a=b","version":{"value":"1"}},{"name":"","version":{"value":"2"}},
  >   {"name":"\u00fcn\u00ef","version":{"value":"3"}},{"name":"multi","version":{"value":"line 1\nline 2"}},
  >   {"name":"greeting","version":{"value":"first"}},{"name":"GREETING","version":{"value":"second"}}]}' | reply
  $ tarv run -c printenv | tail -n 6
  A=B=1
  =2
  \xc3\x9cN\xc3\x8f=3 (esc)
  MULTI=line 1
  line 2
  GREETING=second

A value holding NUL cannot be put into an environment; a secret without its
value is refused rather than passed on empty.

  $ echo '{"secrets":[{"name":"nul","version":{"value":"a\u0000b"}}]}' | reply
  $ tarv run -c printenv
  Error: fork/exec .*/printenv: invalid argument (re)
  [1]
  $ echo '{"secrets":[{"name":"bare"}]}' | reply
  $ tarv run -c printenv
  Error: the service's reply holds no value for the secret bare
  [1]

Ten thousand secrets.

  $ python3 -c 'import json; print(json.dumps({"secrets":[{"name":"s%d" % i,"version":{"value":"v%d" % i}} for i in range(10000)]}))' | reply
  $ tarv run -c printenv > many
  $ grep -c '^S[0-9]*=v' many
  10000
  $ tail -n 1 many
  S9999=v9999

A program that closes its standard streams still reports its status.

  $ printf '#!/bin/sh\nexec <&- >&- 2>&-\nexit 4\n' > closer && chmod +x closer
  $ tarv run -c ./closer
  [4]

A program that leaves a child behind: the child goes with it, so a pipeline
that waits for the end of its output ends too.

  $ gone() {
  >   for _ in $(seq 400); do
  >     case "$(ps -o stat= -p "$1")" in ""|Z*) echo gone; return;; esac
  >     sleep 0.05
  >   done
  >   echo "still running"
  > }
  $ printf '#!/bin/sh\nsleep 1000 &\necho $! > left\nexit 0\n' > leaver && chmod +x leaver
  $ tarv run -c ./leaver | cat
  $ gone "$(cat left)"
  gone

SIGINT, SIGTERM and SIGHUP sent to tarv stop the program (no signal reaches
it but the kill) and end tarv with 127. They are handled once the program
runs, which /proc shows.

  $ handling() {
  >   until m=$(sed -n 's/^SigCgt:\t//p' /proc/$1/status) && (( (16#$m & 16#4003) == 16#4003 )); do sleep 0.02; done
  > }
  $ for sig in INT TERM HUP; do
  >   "$TARV" run -c "sleep 1000" & pid=$!
  >   handling $pid
  >   program=$(pgrep -P $pid)
  >   kill -$sig $pid
  >   wait $pid; echo "$sig: $?"
  >   gone $program
  > done
  INT: 127
  gone
  TERM: 127
  gone
  HUP: 127
  gone

Its children too: the whole group of the program goes.

  $ printf '#!/bin/sh\nsleep 1000 &\necho $! > left\nwait\n' > parent && chmod +x parent
  $ "$TARV" run -c ./parent & pid=$!
  $ handling $pid; until [ -s left ]; do sleep 0.02; done
  $ kill -TERM $pid; wait $pid
  [127]
  $ gone "$(cat left)"
  gone
