The authorization-code flow with PKCE against kor-emulator, with its
headless browser delivering the redirect to a loopback callback.

  $ emulator=${EMULATOR:-$KOR_EMULATOR}
  $ dir=$(mktemp -d)
  $ "$emulator" --dir "$dir/emu" > /dev/null 2>&1 &
  $ pid=$!
  $ for i in $(seq 300); do [ -f "$dir/emu/env" ] && break; sleep 0.1; done
  $ . "$dir/emu/env"; export SSL_CERT_FILE

A callback that records the query it receives.

  $ mkdir -p "$dir/www/oidc" && echo ok > "$dir/www/oidc/callback"
  $ python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$dir/www" > "$dir/cb.out" 2> "$dir/cb.log" &
  $ cbpid=$!
  $ for i in $(seq 300); do grep -q port "$dir/cb.out" && break; sleep 0.1; done
  $ cbport=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$dir/cb.out")
  $ redirect="http://127.0.0.1:$cbport/oidc/callback"
  $ verifier=$(head -c 48 /dev/urandom | basenc --base64url | tr -d '=')
  $ challenge=$(printf %s "$verifier" | openssl dgst -sha256 -binary | basenc --base64url | tr -d '=')
  $ url="$KOR_AUTH_URL/oauth2/auth?client_id=$KOR_OAUTH_CLIENT_ID&response_type=code&redirect_uri=$redirect&state=s-42&code_challenge=$challenge&code_challenge_method=S256"

The headless browser, in both of its forms, and a refused request.

  $ "$emulator" approve "$url"; echo "exit $?"
  exit 0
  $ "$emulator" "$url"; echo "exit $?"
  exit 0
  $ "$emulator" approve "$KOR_AUTH_URL/oauth2/auth?client_id=nobody&response_type=code&redirect_uri=$redirect"; echo "exit $?"
  kor-emulator approve: the identity provider answered HTTP 400: unknown or missing client_id
  exit 1
  $ grep -o 'state=[^ &]*' "$dir/cb.log"
  state=s-42
  state=s-42
  $ code=$(grep -o 'code=[^ &]*' "$dir/cb.log" | head -1 | cut -d= -f2)

The code works once, with the right verifier only.

  $ tok() { curl -sS --cacert "$SSL_CERT_FILE" -u "$KOR_OAUTH_CLIENT_ID:" -d grant_type=authorization_code -d "code=$code" -d "redirect_uri=$redirect" "$@" "$KOR_AUTH_URL/oauth2/token"; }
  $ tok -d code_verifier=$verifier | jq -c '{token_type, expires_in, refresh: (.refresh_token | length > 20)}'
  {"token_type":"bearer","expires_in":3600,"refresh":true}
  $ tok -d code_verifier=$verifier | jq -c .
  {"error":"invalid_grant","error_description":"unknown, used or expired authorization code"}
  $ code=$(grep -o 'code=[^ &]*' "$dir/cb.log" | tail -1 | cut -d= -f2)
  $ tok -d code_verifier=${verifier}x | jq -r .error
  invalid_grant

  $ kill $cbpid; kill -TERM $pid; wait $pid; echo "exit $?"
  exit 0
  $ rm -rf "$dir"
