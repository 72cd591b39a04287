Browser login against the emulator, the cached tokens, and logout.

  $ . "$TESTDIR/setup.sh"
  $ . "$TESTDIR/emulator.sh"

The browser (the emulator's headless approver) completes the login.

  $ tarv login | cat -v | sed "s/$KOR_API_ADDRESS/EMULATOR/"
  ^[[1;33mThe default web browser has been opened at https://EMULATOR/oauth2/auth. Please continue the login in the web browser.
  ^[[0m^[[1;32mSuccess!^[[0m
  Successfully logged in

The cache is private, and holds its keys in order.

  $ stat -c %a "$HOME/.config/kor/credentials.json"
  600
  $ python3 -c 'import json,sys; print(list(json.load(open(sys.argv[1]))))' "$HOME/.config/kor/credentials.json"
  ['access_token', 'refresh_token', 'access_token_expiry', 'session_expiry']

The authorization request carried PKCE, and the code exchange its verifier.

  $ curl -s --cacert "$SSL_CERT_FILE" "https://$KOR_API_ADDRESS/_emulator/requests" | python3 -c '
  > import json, sys
  > for r in json.load(sys.stdin):
  >     if r["path"] == "/oauth2/auth":
  >         q = r["query"]
  >         print("auth:", q.get("code_challenge_method"), len(q.get("code_challenge", "")) == 43)
  >     if r["path"] == "/oauth2/token":
  >         print("token:", r["body"].get("grant_type"), "code_verifier" in r["body"])
  > '
  auth: S256 True
  token: authorization_code True

A second login uses the cache: no browser is opened.

  $ BROWSER=false tarv login
  Successfully logged in

Logout makes the tokens unusable, and the gate closes again.

  $ tarv logout
  Successfully logged out
  $ python3 -c 'import json,sys; print("access_token" in json.load(open(sys.argv[1])))' "$HOME/.config/kor/credentials.json"
  False
  $ tarv logout
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
  $ tarv apps
  You are not currently logged in. Please try using the tarv login command to get started
  [1]
