#!/usr/bin/env bash
# Builds the driver with the stand-ins and runs the host program: load the driver, add a
# simulated board, bring it up, run a short user-mode session and print what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF
cmake --build build/main --target qv5917_host
./build/main/sim/host/qv5917_host "$@"
