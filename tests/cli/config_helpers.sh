# Sourced after emulator.sh (started with config_seed.json) by the
# transcripts of config and config init (after their `tarv login`, which
# the test runner looks for in the transcript itself to keep browser logins
# one at a time): names the seeded identifiers and offers helpers to see
# what reached the emulator and what a terminal shows.
O1=10000000-0000-4000-8000-000000000001 O2=10000000-0000-4000-8000-000000000002
O3=10000000-0000-4000-8000-000000000003 O4=10000000-0000-4000-8000-000000000004
P1=20000000-0000-4000-8000-000000000001 P2=20000000-0000-4000-8000-000000000002
P3=20000000-0000-4000-8000-000000000003
emu_url="https://$KOR_API_ADDRESS"
emu_curl() { curl -sS --cacert "$SSL_CERT_FILE" "$@"; }

# The seeded identifiers shortened to ORG-n and PRJ-n.
short() { sed -E 's/10000000-0000-4000-8000-0000000000(0[0-9])/ORG-\1/g; s/20000000-0000-4000-8000-0000000000(0[0-9])/PRJ-\1/g'; }

# The requests the emulator saw since the last call: method, path, query,
# status, and whether the requester header came along. Clears the log.
requests() {
  emu_curl "$emu_url/_emulator/requests" | python3 -c '
import json, sys
for r in json.load(sys.stdin):
    query = "&".join("%s=%s" % kv for kv in sorted(r["query"].items()))
    line = [r["method"], r["path"] + ("?" + query if query else ""), str(r["status"])]
    if "x-kts-requester" in r["headers"]:
        line.append("(requester)")
    print(" ".join(line))
' | short
  emu_curl -X DELETE "$emu_url/_emulator/requests" >/dev/null
}

# The file's bytes and a line break, or "no file".
show() { if [ -e "$1" ]; then cat "$1"; echo; else echo "no file"; fi; }

emu_curl -X DELETE "$emu_url/_emulator/requests" >/dev/null

# What a terminal would show after the given output: a small interpreter of
# the sequences the selector writes (cursor up, carriage return, erase to the
# end of the screen; colours and cursor visibility dropped).
screen() {
  python3 -c '
import re, sys
data = sys.stdin.buffer.read().decode("utf-8", "replace")
lines, row, col = [""], 0, 0
for m in re.finditer(r"\x1b\[([0-9;?]*)([A-Za-z])|\r|\n|[^\x1b\r\n]+", data):
    t = m.group(0)
    if t == "\r":
        col = 0
    elif t == "\n":
        row, col = row + 1, 0
        if row == len(lines):
            lines.append("")
    elif m.group(2) == "A":
        row = max(0, row - int(m.group(1) or 1))
    elif m.group(2) == "J":
        lines[row] = lines[row][:col]
        del lines[row + 1:]
    elif m.group(2) is None:
        line = lines[row].ljust(col)
        lines[row] = line[:col] + t + line[col + len(t):]
        col += len(t)
if lines[-1] == "":
    lines.pop()
print("\n".join(lines))
'
}

# The first frame the selector drew, as written, each line after a "|" (an
# output line may not start with "> " in a transcript).
first_frame() {
  python3 -c '
import re, sys
data = sys.stdin.buffer.read().decode("utf-8", "replace")
for line in re.split(r"\x1b\[[0-9]+A", data)[0].splitlines():
    print("|" + line)
'
}
