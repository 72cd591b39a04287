kor-emulator driven with curl alone: ready files, both grants' shapes,
apps and secret versions, error statuses, faults, the request log and a
restart that keeps the data.

  $ emulator=${EMULATOR:-$KOR_EMULATOR}
  $ dir=$(mktemp -d)
  $ "$emulator" --dir "$dir/emu" --http-listen 127.0.0.1:0 > "$dir/stdout" 2> "$dir/stderr" &
  $ pid=$!
  $ for i in $(seq 300); do [ -f "$dir/emu/env" ] && break; sleep 0.1; done
  $ sed 's/=.*//' "$dir/emu/env"
  KOR_AUTH_URL
  KOR_API_ADDRESS
  KOR_OAUTH_CLIENT_ID
  SSL_CERT_FILE
  KOR_ORGANIZATION_ID
  KOR_PROJECT_ID
  $ cmp "$dir/stdout" "$dir/emu/env" && echo same
  same
  $ . "$dir/emu/env"
  $ echo "$KOR_ORGANIZATION_ID $KOR_PROJECT_ID $KOR_OAUTH_CLIENT_ID"
  10000000-0000-4000-8000-000000000001 20000000-0000-4000-8000-000000000001 30000000-0000-4000-8000-000000000001
  $ jq -r 'keys_unsorted | sort | join(" ")' "$dir/emu/emulator.json"
  api_address auth_url ca_file client_id client_secret dir http_api_address http_auth_url http_port https_port oauth_client_id organization_id pid project_id user_email user_id
  $ stat -c %a "$dir/emu/server.key" "$dir/emu/state.json"
  600
  600
  $ id=$(jq -r .client_id "$dir/emu/emulator.json"); secret=$(jq -r .client_secret "$dir/emu/emulator.json")
  $ c() { curl -sS --cacert "$SSL_CERT_FILE" "$@"; }

The client-credentials grant gives a bearer JWT.

  $ c -u "$id:$secret" -d grant_type=client_credentials "$KOR_AUTH_URL/oauth2/token" > "$dir/token.json"
  $ jq -c '{token_type, expires_in, parts: (.access_token | split(".") | length)}' "$dir/token.json"
  {"token_type":"bearer","expires_in":3600,"parts":3}
  $ auth="Authorization: Bearer $(jq -r .access_token "$dir/token.json")"
  $ base="https://$KOR_API_ADDRESS/secrets/2022-12-01/organizations/$KOR_ORGANIZATION_ID/projects/$KOR_PROJECT_ID"

An app and three versions of one secret.

  $ c -H "$auth" -d '{"name":"web"}' "$base/apps" | jq -c '.app | {name, created_by}'
  {"name":"web","created_by":{"name":"example-sp","type":"SERVICE_PRINCIPAL"}}
  $ for v in one two three; do c -H "$auth" -d "{\"secret_name\":\"DB\",\"secret_value\":\"$v\"}" "$base/apps/web/kv" | jq -r .secret.latest_version; done
  1
  2
  3
  $ c -H "$auth" "$base/apps/web/open/DB/versions" | jq -c '[.versions[] | [.version, .value]]'
  [["1","one"],["2","two"],["3","three"]]
  $ c -H "$auth" "$base/apps/web/secrets" | jq -r '.secrets[] | .created_at | test("^[0-9-]{10}T[0-9:]{8}\\.[0-9]{3}Z$")'
  true

Error statuses with their RPC codes.

  $ s() { c -o "$dir/body" -w '%{http_code} ' "$@"; jq -c .code "$dir/body"; }
  $ s "$base/apps"
  401 16
  $ s -H "$auth" "https://$KOR_API_ADDRESS/secrets/2022-12-01/organizations/other/projects/x/apps"
  403 7
  $ s -H "$auth" "$base/apps/nothing"
  404 5
  $ s -H "$auth" -d '{"name":"web"}' "$base/apps"
  409 6
  $ s -H "$auth" -d '{"name":"Not Valid"}' "$base/apps"
  400 3
  $ s -H "$auth" -d '{"name":' "$base/apps"
  400 3

A queued fault answers once, then the service is back.

  $ c -d '{"path_prefix":"/secrets/","status":503}' "$KOR_AUTH_URL/_emulator/faults"
  {"queued":1} (no-eol)
  $ s -H "$auth" "$base/apps"
  503 14
  $ s -H "$auth" "$base/apps"
  200 null

The request log keeps no secret.

  $ c "$KOR_AUTH_URL/_emulator/requests?path_prefix=/secrets/" > "$dir/log.json"
  $ grep -c -e three -e "$secret" "$dir/log.json"
  0
  [1]
  $ jq -c '[.[] | select(.path | endswith("/kv"))][0] | [.headers.authorization, .body]' "$dir/log.json"
  ["Bearer",{"secret_name":"DB","secret_value":"[redacted]"}]

SIGTERM saves and ends it; a restart on the same directory keeps the data
and the old token.

  $ kill -TERM $pid; wait $pid; echo "exit $?"
  exit 0
  $ rm "$dir/emu/env"
  $ "$emulator" --dir "$dir/emu" > /dev/null 2>&1 &
  $ pid=$!
  $ for i in $(seq 300); do [ -f "$dir/emu/env" ] && break; sleep 0.1; done
  $ . "$dir/emu/env"
  $ base="https://$KOR_API_ADDRESS/secrets/2022-12-01/organizations/$KOR_ORGANIZATION_ID/projects/$KOR_PROJECT_ID"
  $ c -H "$auth" "$base/apps/web/secrets/DB" | jq -r .secret.latest_version
  3
  $ jq .http_port "$dir/emu/emulator.json"
  0
  $ kill -TERM $pid; wait $pid; echo "exit $?"
  exit 0
  $ rm -rf "$dir"
