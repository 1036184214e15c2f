#!/usr/bin/env bash
# Builds the libFuzzer target over the ioctl road (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it on the committed seed corpus.
#
#   scripts/fuzz.sh [seconds] [libFuzzer options...]    run for that long (default 600)
#   scripts/fuzz.sh --seeds                            rewrite the committed seed corpus
#
# New inputs go to build/fuzz/corpus (the committed corpus in fuzz/corpus is only read);
# a finding leaves its input as build/fuzz/crash-* (replay: build/fuzz/fuzz/qv_fuzz <file>,
# with QVFUZZ_TRACE=1 to see every call).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF
if [ "${1:-}" = "--seeds" ]; then
  cmake --build build/fuzz --target qv_fuzz_seeds -j "${QV_BUILD_JOBS:-$(nproc)}"
  rm -f fuzz/corpus/*
  ./build/fuzz/fuzz/qv_fuzz_seeds fuzz/corpus
  exit 0
fi
seconds="${1:-600}"
[ $# -gt 0 ] && shift
cmake --build build/fuzz --target qv_fuzz -j "${QV_BUILD_JOBS:-$(nproc)}"
mkdir -p build/fuzz/corpus
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
./build/fuzz/fuzz/qv_fuzz -max_total_time="$seconds" -artifact_prefix=build/fuzz/ \
  -print_final_stats=1 "$@" build/fuzz/corpus fuzz/corpus
