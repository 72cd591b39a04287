What `tarv login` shows when the identity provider's token endpoint fails
while the code is exchanged, against kor-emulator: every fault kind gives
status 1, one error (the provider's own answer may add lines), no crash, no
hang, and no credential cache.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"
  $ emu_url="https://$KOR_API_ADDRESS"
  $ emu_curl() { curl -sS --cacert "$SSL_CERT_FILE" "$@"; }
  $ fault() { emu_curl -H 'content-type: application/json' -d "$1" "$emu_url/_emulator/faults" >/dev/null; }
  $ cache="$HOME/.config/kor/credentials.json"

Each login: the announcement and the approval go by (left out by their
words, not their count, so that a missing one shows); what matters is the
last line, the status, and that nothing was cached. A refused or unreadable
answer is asked for twice (the second time with the client in the form), so
those faults hit two requests.

  $ login() {
  >   tarv login >"$HOME/out" 2>&1
  >   echo "status $?"
  >   grep -v -e 'web browser has been opened' -e 'Success!' "$HOME/out" | sed "s/$KOR_API_ADDRESS/EMULATOR/g"
  >   if [ -e "$cache" ]; then echo "cache written"; fi
  >   emu_curl -X DELETE "$emu_url/_emulator/faults" >/dev/null
  > }

A server error, with the platform's status body and with none.

  $ fault '{"path":"/oauth2/token","count":2,"status":500,"body":{"code":13,"message":"token store down","details":[]}}'
  $ login
  status 1
  Unable to login to the Tarvo Secrets web servers: failed to find existing session or set up new: failed to get access token: failed to exchange code for token: oauth2: cannot fetch token: 500 Internal Server Error
  Response: {"code":13,"details":[],"message":"token store down"}

  $ fault '{"path":"/oauth2/token","count":2,"status":503,"body":""}'
  $ login
  status 1
  Unable to login to the Tarvo Secrets web servers: failed to find existing session or set up new: failed to get access token: failed to exchange code for token: oauth2: cannot fetch token: 503 Service Unavailable
  Response: 

An answer that is not JSON, and one that breaks off.

  $ fault '{"path":"/oauth2/token","count":2,"action":"non_json","status":200}'
  $ login
  status 1
  Unable to login to the Tarvo Secrets web servers: failed to find existing session or set up new: failed to get access token: failed to exchange code for token: oauth2: cannot parse response: answer is not JSON

  $ fault '{"path":"/oauth2/token","count":2,"action":"truncate"}'
  $ login
  status 1
  Unable to login to the Tarvo Secrets web servers: failed to find existing session or set up new: failed to get access token: failed to exchange code for token: oauth2: cannot fetch token: Post "https://EMULATOR/oauth2/token": transfer closed with [0-9]+ bytes remaining to read (re)

A connection closed without an answer: the endpoint was not reached, and is
not asked twice.

  $ fault '{"path":"/oauth2/token","action":"close"}'
  $ login
  status 1
  Unable to login to the Tarvo Secrets web servers: failed to find existing session or set up new: failed to get access token: failed to exchange code for token: Post "https://EMULATOR/oauth2/token": EOF

An error page whose text would retitle the terminal and clear the screen is
shown inert.

  $ fault '{"path":"/oauth2/token","count":2,"status":400,"body":"\u001b]0;owned\u0007\u001b[2Jinvalid_grant","content_type":"text/plain"}'
  $ login
  status 1
  Unable to login to the Tarvo Secrets web servers: failed to find existing session or set up new: failed to get access token: failed to exchange code for token: oauth2: cannot fetch token: 400 Bad Request
  Response: \x1b]0;owned\x07\x1b[2Jinvalid_grant

The exchanges the emulator saw: two for each refused or unreadable answer
(the code is spent by the first, so the second of a cut-off pair is refused),
one for the closed connection.

  $ emu_curl "$emu_url/_emulator/requests?path_prefix=/oauth2/token" | python3 -c '
  > import json, sys
  > print(" ".join(str(r["status"]) for r in json.load(sys.stdin)))'
  500 500 503 503 200 200 200 400 0 400 400

A provider that does not answer: the request gives up after 30 seconds.

  $ fault '{"path":"/oauth2/token","delay_ms":40000}'
  $ login
  status 1
  Unable to login to the Tarvo Secrets web servers: failed to find existing session or set up new: failed to get access token: failed to exchange code for token: Post "https://EMULATOR/oauth2/token": context deadline exceeded

And after all that, a login works.

  $ tarv login | tail -1
  Successfully logged in
  $ stat -c %a "$cache"
  600
