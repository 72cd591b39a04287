# Sourced after emulator.sh by the transcripts of the app and secret
# commands: logs in through the emulator's browser approver, runs tarv with
# a preloaded probe that records its TCP connections, and offers helpers to
# read what reached the emulator.
tarv login >/dev/null
conn_log="$HOME/../connections"
tarv() {
  LD_PRELOAD="$INIT_PROBE" ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" \
    TARV_CONNECT_PROBE_LOG="$conn_log" "$TARV" "$@"
}
emu_url="https://$KOR_API_ADDRESS"
emu_curl() { curl -sS --cacert "$SSL_CERT_FILE" "$@"; }

# The requests the emulator saw since the last call, one line each: method,
# path below the project, query, status and body (secret values redacted by
# the emulator), then the TCP connections tarv opened. Clears both logs.
requests() {
  emu_curl "$emu_url/_emulator/requests" | python3 -c '
import json, sys
prefix = "/secrets/2022-12-01/organizations/%s/projects/%s" % (sys.argv[1], sys.argv[2])
for r in json.load(sys.stdin):
    path = r["path"]
    path = path[len(prefix):] if path.startswith(prefix) else path
    query = "&".join("%s=%s" % kv for kv in sorted(r["query"].items()))
    line = [r["method"], path + ("?" + query if query else ""), str(r["status"])]
    if r["body"] not in (None, ""):
        line.append(json.dumps(r["body"], separators=(",", ":"), ensure_ascii=False))
    print(" ".join(line))
' "$KOR_ORGANIZATION_ID" "$KOR_PROJECT_ID"
  emu_curl -X DELETE "$emu_url/_emulator/requests" >/dev/null
  if [ -s "$conn_log" ]; then
    sed "s/$KOR_API_ADDRESS/emulator/" "$conn_log" | sort | uniq -c | sed 's/^ *\([0-9]*\) connect \(.*\)/connections to \2: \1/'
  else
    echo "connections: none"
  fi
  : >"$conn_log"
}

# Queues one fault (a JSON object) for the next matching request.
fault() {
  emu_curl -H 'content-type: application/json' -d "$1" "$emu_url/_emulator/faults" >/dev/null
}

# What the service answers to GET path-below-the-project, the member KEY
# written back compactly with "<", ">" and "&" escaped: the bytes that
# `tarv ... -f json` must print. The lookup itself is dropped from the log.
service() {
  python3 -c '
import http.client, json, ssl, sys, os
token = json.load(open(os.path.join(os.environ["HOME"], ".config/kor/credentials.json")))["access_token"]
host = os.environ["KOR_API_ADDRESS"]
conn = http.client.HTTPSConnection(host, context=ssl.create_default_context(cafile=os.environ["SSL_CERT_FILE"]))
prefix = "/secrets/2022-12-01/organizations/%s/projects/%s" % (os.environ["KOR_ORGANIZATION_ID"], os.environ["KOR_PROJECT_ID"])
conn.request("GET", prefix + sys.argv[1], headers={"Authorization": "Bearer " + token})
value = json.loads(conn.getresponse().read())[sys.argv[2]]
text = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
print(text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026"))
' "$1" "$2"
  emu_curl -X DELETE "$emu_url/_emulator/requests" >/dev/null
}

# Times of day vary from run to run; their form does not.
dates() { sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z/YYYY-MM-DDThh:mm:ss.mmmZ/g'; }

: >"$conn_log"
emu_curl -X DELETE "$emu_url/_emulator/requests" >/dev/null
