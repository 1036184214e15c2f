#!/usr/bin/env bash
# Instructions per operation of the ioctl road's null call and arm_read at the ioctl callback
# and of one 64-bit write of a firmware download, counted by callgrind (for machines without
# hardware counters; where there are some, scripts/bench.sh prints the same figures itself).
# Builds the benchmark program as scripts/bench.sh does, runs those measures under callgrind,
# and prints for each: instructions per operation in all, and the driver's own share (code
# under source/ and dep_mirror/, generated code of both included).
#   scripts/bench-instructions.sh [google benchmark flags, e.g. --benchmark_filter=...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench
bash scripts/bench.sh --build-only
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
filter='ioctl road/.* at the ioctl callback|register traffic'
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out.%p" --dump-line=yes \
  ./build/bench/bench/qv_bench --benchmark_filter="$filter" --benchmark_min_time=0.05 "$@" \
  >"$out/run.log" 2>&1 || { cat "$out/run.log"; exit 1; }
grep -q 'qvbench|' "$out"/callgrind.out.* || { cat "$out/run.log"; echo "no measure ran" >&2; exit 1; }
python3 - "$out" "$PWD" <<'PY'
import glob, os, re, sys

out, root = sys.argv[1], os.path.realpath(sys.argv[2])

def driver_file(path):
    path = os.path.realpath(path)
    rel = os.path.relpath(path, root)
    if rel.startswith('..'):
        return False
    parts = rel.split(os.sep)
    # The driver's code, and what is generated from its descriptions into the build tree.
    return parts[0] in ('source', 'dep_mirror') or 'dep_mirror' in parts or 'codegen' in parts

def split(path):
    """(label, operations, total Ir, driver Ir) of one dump."""
    label, operations = None, 0
    names = {}
    current_fl = current_file = None
    total = driver = 0
    skip_next = False
    events = None
    with open(path, errors='replace') as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith('desc: Trigger:'):
                m = re.search(r'qvbench\|(.*)\|(\d+)$', line)
                if m:
                    label, operations = m.group(1), int(m.group(2))
                continue
            if line.startswith('events:'):
                events = line.split()[1:]
                continue
            m = re.match(r'^(fl|fi|fe|cfi|cfl)=\((\d+)\)(?: (.*))?$', line)
            if m:
                key, ident, name = m.groups()
                if name is not None:
                    names[ident] = name
                name = names.get(ident, '')
                if key == 'fl':
                    current_fl = current_file = name
                elif key in ('fi', 'fe'):
                    current_file = name
                continue
            if line.startswith('fn='):
                current_file = current_fl
                continue
            if line.startswith('calls='):
                skip_next = True
                continue
            if line and (line[0].isdigit() or line[0] in '+-*'):
                if skip_next:
                    skip_next = False
                    continue
                fields = line.split()
                if len(fields) < 2:
                    continue
                ir = int(fields[1])
                total += ir
                if current_file and driver_file(current_file):
                    driver += ir
    return label, operations, total, driver

best = {}
for path in glob.glob(os.path.join(out, 'callgrind.out.*')):
    label, operations, total, driver = split(path)
    if label is None or operations == 0:
        continue
    if label not in best or operations > best[label][0]:
        best[label] = (operations, total, driver)

print('\nInstructions per operation (callgrind, every thread of the program):')
print('  %-52s %12s %14s' % ('measure', 'in all', "driver's own"))
for label, (operations, total, driver) in sorted(best.items()):
    print('  %-52s %12.0f %14.0f' % (label, total / operations, driver / operations))
null = best.get('null call at the ioctl callback')
read = best.get('arm_read by name at the ioctl callback')
if null and read:
    print('  arm_read at the callback against the null call: %.2fx' %
          ((read[1] / read[0]) / (null[1] / null[0])))
print('Goals: the null call at most 800 in all and 250 in the driver\'s own code; '
      'arm_read at most 1.6 times the null call.')
PY
