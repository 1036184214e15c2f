#!/usr/bin/env bash
# Expands fuzz inputs under the kernel layer's refusals, one refused call at a time: for each
# input, each fault point of the stand-in that a phase of the input calls and each n up to its
# calls there, the input with a rule that refuses the n-th call placed where the phase begins
# (see scripts/fault_expand.py). The variants run through the fuzz build's merge against the
# committed corpus; those that add coverage land in build/fuzz/faultexp/new, those that do not
# run to their end (findings) in build/fuzz/faultexp/findings with their message.
#
#   scripts/fault-expand.sh [input file or directory...]     default: fuzz/corpus
#
#   QV_FAULTEXP_SECONDS=s    stop the merge once s seconds have passed since the start (default 0:
#                            no limit)
#   QV_FAULTEXP_VARIANTS=v   at most v variants (default 0: all)
#   QV_FAULTEXP_MAX_N=n      refuse at most the first n calls of a point in a phase (default 0:
#                            every call)
#
#   QV_FAULTEXP_OUT=dir      the working directory (default build/fuzz/faultexp; emptied first)
#
# One process runs at a time (the fuzz build, one worker).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/setup.sh fuzz
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz --target qv_fuzz qv_fuzz_replay -j "${QV_BUILD_JOBS:-4}"
inputs=("$@")
[ ${#inputs[@]} -gt 0 ] || inputs=("$root/fuzz/corpus")
python3 scripts/fault_expand.py --replay "$root/build/fuzz/fuzz/qv_fuzz_replay" \
  --fuzzer "$root/build/fuzz/fuzz/qv_fuzz" --out "${QV_FAULTEXP_OUT:-$root/build/fuzz/faultexp}" \
  --reference "$root/fuzz/corpus" --seconds "${QV_FAULTEXP_SECONDS:-0}" \
  --max-variants "${QV_FAULTEXP_VARIANTS:-0}" --max-n "${QV_FAULTEXP_MAX_N:-0}" \
  "${inputs[@]}"
