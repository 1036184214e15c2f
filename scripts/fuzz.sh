#!/usr/bin/env bash
# Builds the libFuzzer target over the ioctl road (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it on the committed seed corpus.
#
#   scripts/fuzz.sh [seconds] [libFuzzer options...]    run for that long (default 600)
#   scripts/fuzz.sh --seeds                            rewrite the committed seed corpus
#   scripts/fuzz.sh --minimise                         shrink the grown corpus (below)
#   scripts/fuzz.sh --full [seconds]                   only the share on the full build (below)
#
#   QV_FUZZ_WORKERS=n   n fuzzing processes at once (libFuzzer's -jobs and -workers), sharing
#                       the corpus; the time is cut into jobs of QV_FUZZ_JOB_SECONDS (default
#                       600) each, every job writing its output to build/fuzz/jobs/fuzz-<i>.log
#   QV_FUZZ_LOG=file    with workers: every minute, append the inputs run so far (the sum of the
#                       processes' latest stat lines) to the file; a later run adds its inputs to
#                       the last total found there
#
#   QV_FUZZ_FULL_SHARE=p  a run of 600 s or more ends with p % of its time (default 10, at least
#                       60 s; 0: none) on the full build (build/fuzz-full: the full-size FPGA
#                       images and the real subroutine package, so a reset's length and its
#                       race window are real, and the driver optimised at -O2, as it ships)
#                       over the corpus the run grew, dealt out into one slice per worker
#   QVFUZZ_STATS=1      at exit, print how many inputs made the harness ask the level, reset
#                       the board to 15 or bring up a fresh board after them
#
# Every job of a run loads the committed and the grown corpus first, one run of each input: once
# the grown corpus holds thousands of inputs, that load takes most of a ten-minute job.
# --minimise keeps of build/fuzz/corpus only the inputs that add coverage features to the
# committed corpus (libFuzzer's -merge=1, one process; the old directory stays as
# build/fuzz/corpus.before-minimise until the next minimisation).
#
# New inputs go to build/fuzz/corpus (the committed corpus in fuzz/corpus is only read);
# a finding leaves its input as build/fuzz/crash-* (replay: build/fuzz/fuzz/qv_fuzz <file>,
# with QVFUZZ_TRACE=1 to see every call).
#
# Schedule: an input that resets the board pays a bring-up and then a first read of every
# stored map's bytes from the flash, hundreds of times an input that does not; the power
# schedule is scaled by each input's time (-entropic_scale_per_exec_time=1), so the fast
# inputs are mutated more often while every input stays in the corpus.
#
# Checks: after every call and input the harness also fails on a misuse the kernel layer
# reports, a device access outside mapped memory, an ioctl that answered 0 without writing its
# result, a stream still running or user pages still pinned once no session is open, and a
# wait, reset or close that does not end (see fuzz/harness.h).
#
# Leaks: the harness checks the kernel heap and the kernel objects after every input (see
# fuzz/harness.h) and LeakSanitizer checks the whole process at the end; libFuzzer's own scan
# after every input is off (-detect_leaks=0), since a scan costs many times an input.
set -euo pipefail
[ -z "${QV_FUZZ_LOG:-}" ] || QV_FUZZ_LOG="$(realpath -m "$QV_FUZZ_LOG")"
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/setup.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF
if [ "${1:-}" = "--seeds" ]; then
  cmake --build build/fuzz --target qv_fuzz_seeds -j "${QV_BUILD_JOBS:-4}"
  rm -f fuzz/corpus/*
  mkdir -p fuzz/reproducers
  ./build/fuzz/fuzz/qv_fuzz_seeds fuzz/corpus fuzz/reproducers
  exit 0
fi
if [ "${1:-}" = "--minimise" ]; then
  cmake --build build/fuzz --target qv_fuzz -j "${QV_BUILD_JOBS:-4}"
  mkdir -p build/fuzz/corpus
  rm -rf build/fuzz/corpus.minimised build/fuzz/corpus.before-minimise
  mkdir build/fuzz/corpus.minimised
  cp fuzz/corpus/* build/fuzz/corpus.minimised/
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" ./build/fuzz/fuzz/qv_fuzz -merge=1 \
    -detect_leaks=0 build/fuzz/corpus.minimised build/fuzz/corpus
  for f in fuzz/corpus/*; do rm -f "build/fuzz/corpus.minimised/$(basename "$f")"; done
  mv build/fuzz/corpus build/fuzz/corpus.before-minimise
  mv build/fuzz/corpus.minimised build/fuzz/corpus
  echo "grown corpus: $(ls build/fuzz/corpus.before-minimise | wc -l) inputs before," \
    "$(ls build/fuzz/corpus | wc -l) after"
  exit 0
fi
only_full=0
if [ "${1:-}" = "--full" ]; then only_full=1; shift; fi
seconds="${1:-600}"
[ $# -gt 0 ] && shift
cmake --build build/fuzz --target qv_fuzz -j "${QV_BUILD_JOBS:-4}"
mkdir -p build/fuzz/corpus
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fuzzer=("$root/build/fuzz/fuzz/qv_fuzz" -max_total_time="$seconds"
  -artifact_prefix="$root/build/fuzz/" -print_final_stats=1 -detect_leaks=0
  -entropic_scale_per_exec_time=1 "$@"
  "$root/build/fuzz/corpus" "$root/fuzz/corpus")
workers="${QV_FUZZ_WORKERS:-1}"
share="${QV_FUZZ_FULL_SHARE:-10}"
full_seconds=0
if [ "$only_full" -eq 1 ]; then
  full_seconds="$seconds"
elif [ "$seconds" -ge 600 ] && [ "$share" -gt 0 ]; then
  full_seconds=$((seconds * share / 100))
  [ "$full_seconds" -ge 60 ] || full_seconds=60
fi

# The inputs one libFuzzer log shows run: its final count, or else its last "#N" line.
ran() {
  local n
  n="$(grep -aoE '^stat::number_of_executed_units: [0-9]+' "$1" | tail -n 1 |
    grep -oE '[0-9]+$' || true)"
  [ -n "$n" ] || n="$(grep -aoE '^#[0-9]+' "$1" | tail -n 1 | tr -d '#' || true)"
  echo "${n:-0}"
}
# The last running total QV_FUZZ_LOG holds (0 without one).
logged_total() {
  local n
  n="$(grep -oE 'total [0-9]+' "$QV_FUZZ_LOG" 2>/dev/null | tail -n 1 | cut -d' ' -f2 || true)"
  echo "${n:-0}"
}

# The share of a long run on the full build. Its inputs run slowly (a reset is a whole bring-up
# of full-size images), and every libFuzzer process loads all of its corpus before it mutates
# anything, so the grown and the committed corpus are dealt out in turn into one slice per
# process: each input runs once on the full build, smallest first, and the processes are
# interrupted at the end of the share even while still loading. New inputs they find join the
# grown corpus. The inputs they ran are added to QV_FUZZ_LOG's total.
run_full() {
  [ "$full_seconds" -gt 0 ] || return 0
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz-full" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DQV_FUZZ=ON -DQV_FUZZ_FULL=ON -DQV_BUILD_TESTS=OFF
  cmake --build "$root/build/fuzz-full" --target qv_fuzz -j "${QV_BUILD_JOBS:-4}"
  local dir="$root/build/fuzz-full/share" i=0 f pids=() n total=0 failed=0
  rm -rf "$dir"
  for ((i = 0; i < workers; i++)); do mkdir -p "$dir/slice-$i" "$dir/new-$i"; done
  i=0
  for f in "$root"/build/fuzz/corpus/* "$root"/fuzz/corpus/*; do
    [ -f "$f" ] || continue
    ln -f "$f" "$dir/slice-$((i % workers))/" 2>/dev/null || cp "$f" "$dir/slice-$((i % workers))/"
    i=$((i + 1))
  done
  for ((i = 0; i < workers; i++)); do
    (cd "$dir" && exec timeout -s INT -k 60 "$full_seconds" \
      "$root/build/fuzz-full/fuzz/qv_fuzz" -max_total_time="$full_seconds" \
      "${fuzzer[@]:2:${#fuzzer[@]}-4}" -artifact_prefix="$root/build/fuzz-full/" \
      "$dir/new-$i" "$dir/slice-$i" >"$dir/full-$i.log" 2>&1) &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    # 124: interrupted at the end of the share, as intended.
    wait "${pids[$i]}" || { n=$?; [ "$n" -eq 124 ] || failed=1; }
  done
  for ((i = 0; i < workers; i++)); do
    total=$((total + $(ran "$dir/full-$i.log")))
    cp -n "$dir/new-$i"/* "$root/build/fuzz/corpus/" 2>/dev/null || true
  done
  echo "full build: $total inputs in $workers processes (logs: $dir/full-*.log)"
  if [ -n "${QV_FUZZ_LOG:-}" ]; then
    echo "$(date -u '+%F %T') commit $(git -C "$root" rev-parse --short HEAD) full build" \
      "$workers processes inputs $total total $(($(logged_total) + total))" >>"$QV_FUZZ_LOG"
  fi
  if [ "$failed" -ne 0 ]; then
    echo "full build: a process stopped on a finding (see $dir/full-*.log)" >&2
    return 1
  fi
}

if [ "$only_full" -eq 1 ]; then
  run_full
  exit 0
fi

if [ "$workers" -le 1 ]; then
  "${fuzzer[@]}"
  run_full
  exit 0
fi

# The inputs run by the workers so far.
executed() {
  local total=0
  for f in "$root"/build/fuzz/jobs/fuzz-*.log; do
    [ -f "$f" ] || continue
    total=$((total + $(ran "$f")))
  done
  echo "$total"
}
log_line() {
  local run before
  run="$(executed)"
  before="$1"
  echo "$(date -u '+%F %T') commit $(git rev-parse --short HEAD) workers $workers" \
    "inputs this run $run total $((before + run))" >>"$QV_FUZZ_LOG"
}

job_seconds="${QV_FUZZ_JOB_SECONDS:-600}"
[ "$job_seconds" -lt "$seconds" ] || job_seconds="$seconds"
jobs=$((workers * ((seconds + job_seconds - 1) / job_seconds)))
fuzzer[1]="-max_total_time=$job_seconds"
rm -rf build/fuzz/jobs
mkdir -p build/fuzz/jobs
cd build/fuzz/jobs
"${fuzzer[@]}" -jobs="$jobs" -workers="$workers" &
fuzzing=$!
if [ -n "${QV_FUZZ_LOG:-}" ]; then
  before="$(logged_total)"
  echo "$(date -u '+%F %T') start: ${fuzzer[*]} -jobs=$jobs -workers=$workers" >>"$QV_FUZZ_LOG"
  while kill -0 "$fuzzing" 2>/dev/null; do
    sleep 60
    log_line "$before"
  done
  log_line "$before"
fi
wait "$fuzzing"
run_full
