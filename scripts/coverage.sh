#!/usr/bin/env bash
# The committed fuzz corpus's line coverage of the driver's own code (source/ and dep_mirror/;
# generated code excluded): builds the harness's replay program with clang's source-based
# coverage, runs every input of the corpus (or of the directories named) through it, and
# prints llvm-cov's report per file and the total.
#
#   scripts/coverage.sh [corpus directory...]     default: fuzz/corpus
#
# The report stays in build/coverage/report.txt; QV_COVERAGE_HTML=1 also writes an HTML view
# to build/coverage/html. Two figures close it: the coverage of all the driver's lines, then of
# the lines outside the functions no code of the driver calls on this board
# (scripts/coverage-uncalled.txt); the script fails when a listed function ran in the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/setup.sh fuzz
corpora=("$@")
[ ${#corpora[@]} -gt 0 ] || corpora=("$root/fuzz/corpus")
flags="-fprofile-instr-generate -fcoverage-mapping"
# The compiler cache records the tree's paths relative to the build directory, whatever the
# caller's setting: one build directory holding objects with both forms of a path would report
# each file twice.
export CCACHE_BASEDIR="$root"
CC=clang CXX=clang++ cmake -S . -B build/coverage -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQV_BUILD_TESTS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build build/coverage --target qv_fuzz_replay -j "${QV_BUILD_JOBS:-4}"
rm -f build/coverage/*.profraw build/coverage/corpus.profdata
LLVM_PROFILE_FILE="$root/build/coverage/replay-%p.profraw" \
  ./build/coverage/fuzz/qv_fuzz_replay "${corpora[@]}"
llvm-profdata merge -sparse -o build/coverage/corpus.profdata build/coverage/*.profraw
# The driver's own files are source/ and dep_mirror/ (recorded relative to the build directory
# when the compiler cache is there, absolute otherwise); the stand-ins, the harness, the
# generated code (in the build tree) and the system's headers are left out.
ignore="(\.\./\.\./|$root/)(sim|fuzz|tests|tools|bench)/|/coverage/(dep_mirror|objects|fuzz|sim)/|^/usr/"
llvm-cov report ./build/coverage/fuzz/qv_fuzz_replay -instr-profile=build/coverage/corpus.profdata \
  -ignore-filename-regex="$ignore" >build/coverage/report.txt
if [ "${QV_COVERAGE_HTML:-0}" = 1 ]; then
  llvm-cov show ./build/coverage/fuzz/qv_fuzz_replay -instr-profile=build/coverage/corpus.profdata \
    -ignore-filename-regex="$ignore" -format=html -output-dir=build/coverage/html
fi
cat build/coverage/report.txt
# The TOTAL line's columns: regions, missed, cover, functions, missed, executed, lines,
# missed, cover (then branches when present).
awk '/^TOTAL/ { printf "line coverage of the driver'"'"'s own code: %s (%d of %d lines)\n", $10, $8 - $9, $8 }' \
  build/coverage/report.txt
python3 scripts/coverage_uncalled.py ./build/coverage/fuzz/qv_fuzz_replay \
  build/coverage/corpus.profdata "$ignore" "$root" scripts/coverage-uncalled.txt \
  build/coverage/report.txt
