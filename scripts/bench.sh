#!/usr/bin/env bash
# Builds the benchmark program in release mode and runs it. Arguments go to the program
# (Google Benchmark's flags, e.g. --benchmark_filter='ioctl road' --benchmark_repetitions=5).
# Every figure is printed as a ratio to a baseline of the same run; see README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build build/bench --target qv_bench -j "${QV_BUILD_JOBS:-$(nproc)}"
./build/bench/bench/qv_bench "$@"
