#!/usr/bin/env bash
# fuzz.sh [seconds] [target...]: builds the libFuzzer targets of tests/fuzz
# with clang (AddressSanitizer and UndefinedBehaviorSanitizer on) into
# build/fuzz, or $FUZZ_BUILD_DIR, and runs each named target (all by default)
# for `seconds` (default 60), one after the other, over its seed corpus.
# New inputs it finds are kept in the build tree, not in the seed corpus.
# A finding (crash, sanitizer report, broken property, time-out) leaves its
# input in <build>/artifacts and makes the script fail.
set -euo pipefail
seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
clang=$(command -v clang++-16 || true)
if [[ -z $clang ]]; then
  echo "fuzz.sh: clang++-16 not found (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$root"/tests/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1: several times the executions per second of an unoptimised build,
# with reports that still point at the right lines.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_CXX_COMPILER="$clang" \
  -DTARV_FUZZ=ON -DTARV_TESTS=OFF -DTARV_BENCH=OFF -DTARV_EMULATOR=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# Reports name functions and lines when the symbolizer of this clang is found.
symbolizer=$(dirname "$(readlink -f "$clang")")/llvm-symbolizer
[[ -x $symbolizer ]] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer

mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  log="$build/$t.log"
  # The first directory receives what the run finds; the seeds are only read.
  if "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      "$corpus" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    result="no findings"
  else
    result="FINDING (see $log and $build/artifacts)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$t: ${runs:-?} runs in ${seconds}s, corpus $(find "$corpus" -type f | wc -l) inputs, $result"
done
exit $status
