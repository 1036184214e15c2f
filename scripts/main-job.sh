#!/usr/bin/env bash
# Builds the driver with the stand-ins and runs the host program: load the driver, add a
# simulated board, bring it up, run a short user-mode session and print what happened. The
# build's own output goes to build/main-job-build.log (shown when the build fails).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
log=build/main-job-build.log
echo "main job: building the driver, the stand-ins and the host program in build/main (log: $log)"
if ! { cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF &&
       cmake --build build/main --target qv5917_host; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "main job: the build failed (the whole log: $log)"
  exit 1
fi
./build/main/sim/host/qv5917_host "$@"
