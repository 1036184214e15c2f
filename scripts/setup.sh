#!/usr/bin/env bash
# Installs what the build needs on a Debian machine, only what is missing.
#   scripts/setup.sh          what the build and the test command need
#   scripts/setup.sh bench    also Google Benchmark and valgrind (scripts/bench.sh,
#                             scripts/bench-instructions.sh)
#   scripts/setup.sh fuzz     also clang (scripts/fuzz.sh)
#   scripts/setup.sh memcheck also valgrind (scripts/test-memcheck.sh)
set -euo pipefail
pkgs=(cmake ninja-build ccache g++ python3 libgtest-dev libgmock-dev liblz4-dev zlib1g-dev pkg-config)
for extra in "$@"; do
  case "$extra" in
    bench) pkgs+=(libbenchmark-dev valgrind) ;;
    fuzz) pkgs+=(clang) ;;
    memcheck) pkgs+=(valgrind) ;;
    *) echo "setup.sh: unknown extra '$extra'" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y "${missing[@]}"
fi
