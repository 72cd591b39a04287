#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test: unit tests and the transcript tests of tests/cli.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" asan
cd "$root/build/asan"
ctest --output-on-failure -j "$(nproc)" --timeout 600
