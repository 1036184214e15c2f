#!/usr/bin/env bash
# Builds the benchmark program in release mode and runs it. Arguments go to the program
# (Google Benchmark's flags, e.g. --benchmark_filter='ioctl road' --benchmark_repetitions=5);
# --build-only builds it and runs nothing. Every figure is printed as a ratio to a baseline of
# the same run, and in instructions per operation where the machine counts them (otherwise
# scripts/bench-instructions.sh counts them under callgrind); see README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
# Line tables (-g) change no instruction; callgrind needs them to split the driver's share.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON \
  -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -g" >/dev/null
cmake --build build/bench --target qv_bench -j "${QV_BUILD_JOBS:-$(nproc)}"
if [ "${1:-}" = "--build-only" ]; then
  exit 0
fi
./build/bench/bench/qv_bench "$@"
