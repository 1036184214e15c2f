#!/usr/bin/env bash
# Runs the test programs, and with them the committed fuzz corpus (tests/fuzzcorpus), under
# valgrind's memcheck in a plain build (no sanitizer). Besides memcheck's own errors (reads of
# bytes never written, bad frees), the stand-in kernel layer then reports as misuse any copy to
# user memory that hands out a byte the driver never wrote: kernel stack or heap contents
# disclosed to the caller. Every error fails the run.
#
#   scripts/test-memcheck.sh [test program...]     default: every program in build/memcheck/tests
#
# Each program runs in QV_MEMCHECK_SHARDS shards (default 8, through GoogleTest's sharding), side
# by side on QV_TEST_JOBS processes (default: the machine's processors). The logs stay in
# build/memcheck/logs. Memcheck runs code 20 to 50 times slower: about seven hours of
# processor time, the corpus replay about five of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh memcheck
cmake -S . -B build/memcheck -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/memcheck -j "${QV_BUILD_JOBS:-$(nproc)}"
logs=build/memcheck/logs
rm -rf "$logs"
mkdir -p "$logs"
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for p in build/memcheck/tests/test_*; do
    [ -f "$p" ] && [ -x "$p" ] && programs+=("$(basename "$p")")
  done
fi
shards="${QV_MEMCHECK_SHARDS:-8}"
# The test programs bring their own operator new (the stand-in's): memcheck replaces only the
# system libraries' allocators.
export QV_MEMCHECK_COMMAND="valgrind --suppressions=scripts/memcheck.supp --soname-synonyms=somalloc=nouserintercepts --error-exitcode=97 --track-origins=yes --num-callers=40"
for p in "${programs[@]}"; do
  for ((s = 0; s < shards; ++s)); do echo "$p $s"; done
done | xargs -P "${QV_TEST_JOBS:-$(nproc)}" -n 2 bash -c '
  log="'"$logs"'/$0-$1.log"
  if GTEST_TOTAL_SHARDS='"$shards"' GTEST_SHARD_INDEX=$1 $QV_MEMCHECK_COMMAND \
       "build/memcheck/tests/$0" >"$log" 2>&1; then
    echo "passed  $0 shard $1"
  else
    echo "FAILED  $0 shard $1 (exit $?, $log)"
  fi' | tee "$logs/summary.txt"
if grep -q '^FAILED' "$logs/summary.txt"; then
  for log in $(grep '^FAILED' "$logs/summary.txt" | sed 's/.*, \(.*\))$/\1/'); do
    echo "==== $log"
    grep -E -v '^==[0-9]+== (Memcheck|Copyright|Using Valgrind|Command)' "$log" |
      grep -E -A25 '^==[0-9]+== [A-Z]|misuse|FAILED|Failure' | head -80
  done
  echo "memcheck: $(grep -c '^FAILED' "$logs/summary.txt") of $(wc -l <"$logs/summary.txt") runs failed"
  exit 1
fi
echo "memcheck: all $(wc -l <"$logs/summary.txt") runs passed"
