#!/usr/bin/env bash
# startup_order.sh [build-dir]: writes src/startup.order, the functions of tarv
# that the everyday commands run, in the order they first run. The release
# link places them together at the start of the code (see src/CMakeLists.txt),
# so that a command faults in a few dozen pages of tarv rather than pages from
# all over its three megabytes; on a virtual machine each fault is costly.
# Regenerate after large changes; a name that no longer exists is skipped by
# the linker, so a stale list costs only speed.
#
# Runs each command once under valgrind's callgrind (apt-get install valgrind)
# against a local kor-emulator: version, help, the not-logged-in message,
# secrets get, apps, the secrets list as JSON and as a table, run -c true.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
bench_init "${1:-}"
bench_seed 5 'SECRET_%03d' small=100
bench_start_emulator "$work/seed.json"
bench_login
export TARV_ORGANIZATION_ID=$org TARV_PROJECT_ID=$proj
mkdir -p "$work/nobody" "$work/cg"

n=0
profile() {
  n=$((n + 1))
  # The not-logged-in message exits 1 by design; every other step must work.
  valgrind -q --tool=callgrind --demangle=no --dump-instr=no --compress-strings=no --compress-pos=no \
    --callgrind-out-file="$work/cg/$(printf %02d $n).out" "$@" >/dev/null 2>"$work/cg/err" ||
    [[ $* == *" apps" && $HOME == */nobody ]] ||
    { echo "failed: $*" >&2; cat "$work/cg/err" >&2; exit 1; }
}
profile "$tarv" version
profile "$tarv" --help
HOME="$work/nobody" profile "$tarv" apps
profile "$tarv" secrets get -a small SECRET_007
profile "$tarv" apps
profile "$tarv" secrets -a small -f json
profile "$tarv" secrets -a small
profile "$tarv" run -a small -c true

# A callgrind profile names each function (fn=) under the object (ob=) it
# belongs to; tarv's own, the C++ runtime linked into it included, are kept.
python3 - "$root/src/startup.order" "$work"/cg/[0-9]*.out <<'PY'
import sys
out, profiles = sys.argv[1], sys.argv[2:]
order, seen = [], set()
for path in profiles:
    ob = None
    for line in open(path):
        if line.startswith("ob="):
            ob = line[3:].strip()
        elif line.startswith("fn=") and ob and ob.endswith("/tarv"):
            fn = line[3:].strip()
            # "(below main)" and bare addresses name no symbol the linker knows.
            if fn not in seen and not fn.startswith(("(", "0x")):
                seen.add(fn)
                order.append(fn)
with open(out, "w") as f:
    f.write("".join(name + "\n" for name in order))
print(f"{out}: {len(order)} functions")
PY
