What `tarv run` does when the request for the app's secrets fails in each way
kor-emulator can make it fail (after `tarv login` through its browser
approver): status 1, one error line, and the program is never started.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ . "$TESTDIR/resources.sh"
  $ tarv apps create web >/dev/null
  $ tarv secrets create -a web COLOR=blue >/dev/null
  $ requests >/dev/null
  $ attempt() {
  >   fault "$1"
  >   tarv run -a web -c 'touch started' >"$HOME/out" 2>&1
  >   echo "status $?"
  >   sed "s/$KOR_API_ADDRESS/EMULATOR/g" "$HOME/out"
  >   if [ -e started ]; then echo "program started"; rm -f started; fi
  > }

A server error, with the platform's status body and with none.

  $ attempt '{"path_prefix":"/secrets/","status":500,"body":{"code":13,"message":"database unavailable","details":[]}}'
  status 1
  Error: database unavailable
  $ attempt '{"path_prefix":"/secrets/","status":503,"body":""}'
  status 1
  Error: 

Answers that cannot be read: not JSON, cut off, or the connection closed
without an answer.

  $ attempt '{"path_prefix":"/secrets/","action":"non_json","status":200}'
  status 1
  Error: the text consumer cannot read a body into this value
  $ attempt '{"path_prefix":"/secrets/","action":"truncate"}'
  status 1
  Error: Get "https://EMULATOR/secrets/2022-12-01/organizations/10000000-0000-4000-8000-000000000001/projects/20000000-0000-4000-8000-000000000001/apps/web/open": transfer closed with 165 bytes remaining to read
  $ attempt '{"path_prefix":"/secrets/","action":"close"}'
  status 1
  Error: Get "https://EMULATOR/secrets/2022-12-01/organizations/10000000-0000-4000-8000-000000000001/projects/20000000-0000-4000-8000-000000000001/apps/web/open": EOF

Each attempt sent one request over one connection.

  $ requests
  GET /apps/web/open 500
  GET /apps/web/open 503
  GET /apps/web/open 200
  GET /apps/web/open 200
  GET /apps/web/open 0
  connections to emulator: 5

A service that does not answer: the request gives up after 30 seconds.

  $ attempt '{"path_prefix":"/secrets/","delay_ms":40000}'
  status 1
  Error: Get "https://EMULATOR/secrets/2022-12-01/organizations/10000000-0000-4000-8000-000000000001/projects/20000000-0000-4000-8000-000000000001/apps/web/open": context deadline exceeded

With the faults gone, the program runs with the secret.

  $ tarv run -a web -c 'printenv COLOR'
  blue
