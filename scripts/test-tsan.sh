#!/usr/bin/env bash
# Builds everything under ThreadSanitizer and runs every test, the session stress test
# (tests/stress) included. Any data race the sanitizer reports fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON
cmake --build build/tsan -j "${QV_BUILD_JOBS:-$(nproc)}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
ctest --test-dir build/tsan --output-on-failure -j "${QV_TEST_JOBS:-$(nproc)}" "$@"
