#!/usr/bin/env bash
# Builds tarv and kor-emulator (release), starts the emulator in a temporary
# directory, and runs a short session of tarv against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh" release
tarv="$root/build/release/src/tarv"

echo "+ tarv --help"
"$tarv" --help
echo "+ tarv version"
"$tarv" version
