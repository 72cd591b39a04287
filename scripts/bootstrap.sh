#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarv need, when they
# are missing. Runs apt-get only if something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git ca-certificates curl
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libfmt-dev libssl-dev
  libgtest-dev libgmock-dev python3-cram tmux python3-pexpect
  dpkg-dev groff-base  # dpkg-shlibdeps for the Debian package, groff to check the man page
  # libFuzzer for scripts/fuzz.sh: clang 16, since clang 14 cannot build
  # libstdc++'s std::expected; llvm-16 for the symbolizer of its reports
  clang-16 libclang-rt-16-dev llvm-16
  time  # GNU time: peak memory in bench/compare_bench.sh
  lld  # lays out tarv's code in the order its commands run (src/startup.order)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "bootstrap: missing packages: ${missing[*]}; run as root or install them with apt-get" >&2
    exit 1
  fi
  echo "bootstrap: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
