#!/usr/bin/env bash
# build.sh release|asan [target...]: configures and builds into build/<kind>,
# everything or only the targets named.
set -euo pipefail
kind=${1:-release}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DTARV_SANITIZE=OFF) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DTARV_SANITIZE=ON) ;;
  *) echo "usage: build.sh release|asan" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$(nproc)" ${1:+--target "$@"}
