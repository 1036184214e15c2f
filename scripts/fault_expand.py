#!/usr/bin/env python3
"""Expands fuzz inputs under the kernel layer's refusals, one refused call at a time.

For every input of the set, the replay program (with QVFUZZ_POINTS set) tells the fault points
each phase of the input called and how often (a phase: the input's steps from the start, or
from the end of one of its own kFaults operations). For each phase, point P and n up to P's
calls, a variant is the input with a kFaults kFaultNth rule for (P, n, 1) inserted where the
phase begins. The variants run through the fuzz target's merge (-merge=1) into a copy of the
reference corpus: the ones that add coverage are kept. A variant the target cannot run to its
end (a finding: a halt, a hang, a leak, a misuse, a check of the harness) is run again alone
through the replay program and kept with its message under findings/.

The order keeps a budget cut (--max-variants, --seconds) broad: each (input, phase, point)
refuses its calls in an order that samples their range evenly (the first, the last, then the
middles), and the points called a few times a phase are refused at every call before the ones
called often are sampled further.

  fault_expand.py --replay R --fuzzer F --out DIR --reference CORPUS [options] INPUT...
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time

K_FAULTS = 0xFF
K_FAULT_NTH = 0


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--replay", required=True, help="the replay program (qv_fuzz_replay)")
    p.add_argument("--fuzzer", required=True, help="the libFuzzer target (qv_fuzz)")
    p.add_argument("--out", required=True, help="the working directory (emptied first)")
    p.add_argument("--reference", required=True,
                   help="the corpus whose coverage a kept variant must add to")
    p.add_argument("--max-variants", type=int, default=0, help="at most this many (0: all)")
    p.add_argument("--max-n", type=int, default=0,
                   help="refuse at most the first n calls of a point in a phase (0: all)")
    p.add_argument("--seconds", type=int, default=0,
                   help="start no batch of variants after this many seconds (0: no limit)")
    p.add_argument("--batch", type=int, default=4000, help="variants per merge run")
    p.add_argument("--timeout", type=int, default=300, help="libFuzzer's time-out per input")
    p.add_argument("inputs", nargs="+", help="input files or directories")
    return p.parse_args()


def list_inputs(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += [os.path.join(path, f) for f in sorted(os.listdir(path))
                      if os.path.isfile(os.path.join(path, f))]
        else:
            files.append(path)
    return files


def tally(replay, files, log):
    """The phases of each input: {path: [(offset, {point: calls})]}, and the inputs that end the
    replay program (findings of the inputs themselves)."""
    env = dict(os.environ, QVFUZZ_POINTS="1")
    phases, broken = {}, []
    pending = list(files)
    while pending:
        proc = subprocess.run([replay] + pending, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, errors="replace")
        log.write(proc.stderr)
        current, done = None, 0
        for line in proc.stderr.splitlines():
            if line.startswith("==qvfuzz== input "):
                current = line[len("==qvfuzz== input "):]
                phases[current] = []
                done += 1
            elif line.startswith("==qvfuzz== points ") and current is not None:
                fields = line.split()[2:]
                counts = {int(k): int(v) for k, v in (f.split(":") for f in fields[1:])}
                phases[current].append((int(fields[0]), counts))
        if proc.returncode == 0:
            break
        if current is None:
            sys.exit("the replay program failed before its first input:\n" + proc.stderr[-2000:])
        # The last input named ended the program: a finding of the input itself.
        broken.append(current)
        phases.pop(current, None)
        pending = pending[done:]
    return phases, broken


def rule(point, n):
    return bytes([K_FAULTS, K_FAULT_NTH, point, (n - 1) & 0xFF, ((n - 1) >> 8) & 0xFF, 0])


def spread(count):
    """1..count in an order that samples the range evenly from the start: 1, count, then the
    middles of the gaps left, breadth first."""
    if count <= 0:
        return []
    order, seen = [1], {1}
    if count > 1:
        order.append(count)
        seen.add(count)
    gaps = [(1, count)]
    while gaps:
        next_gaps = []
        for low, high in gaps:
            if high - low < 2:
                continue
            middle = (low + high) // 2
            if middle not in seen:
                seen.add(middle)
                order.append(middle)
            next_gaps += [(low, middle), (middle, high)]
        gaps = next_gaps
    return order


def variants(phases, max_n, max_variants):
    """(name, bytes, what), what naming the input, phase, point and n. Each (input, phase,
    point) refuses its calls in spread order; the k-th refusal of a point ranks at k times the
    point's mean calls a phase, so the points called a few times are refused at every call
    before the ones called often (allocations, the ioctl copies) are sampled further."""
    jobs = []  # (input, offset, point, calls)
    for path, input_phases in phases.items():
        for offset, counts in input_phases:
            for point, calls in counts.items():
                jobs.append((path, offset, point, min(calls, max_n or calls, 0x10000)))
    calls_of, jobs_of = {}, {}
    for _, _, point, calls in jobs:
        calls_of[point] = calls_of.get(point, 0) + calls
        jobs_of[point] = jobs_of.get(point, 0) + 1
    ranked = []
    for index, (path, offset, point, calls) in enumerate(jobs):
        mean = calls_of[point] / jobs_of[point]
        for k, n in enumerate(spread(calls)):
            ranked.append((k * mean, index, path, offset, point, n))
    ranked.sort(key=lambda r: (r[0], r[1]))
    contents = {}
    seen = set()
    out = []
    for _, _, path, offset, point, n in ranked:
        if path not in contents:
            with open(path, "rb") as f:
                contents[path] = f.read()
        data = contents[path]
        variant = data[:offset] + rule(point, n) + data[offset:]
        name = hashlib.sha1(variant).hexdigest()
        if name in seen:
            continue
        seen.add(name)
        out.append((name, variant, "%s @%d point %d n %d" % (os.path.basename(path), offset,
                                                              point, n)))
        if max_variants and len(out) >= max_variants:
            break
    return out


def crashed(control):
    """The file indexes the merge started but never finished (STARTED without FT)."""
    with open(control, errors="replace") as f:
        lines = f.read().splitlines()
    count = int(lines[0])
    names = lines[2:2 + count]
    started, finished = [], set()
    for line in lines[2 + count:]:
        parts = line.split()
        if parts and parts[0] == "STARTED":
            started.append(int(parts[1]))
        elif parts and parts[0] == "FT":
            finished.add(int(parts[1]))
    return [names[i] for i in started if i not in finished]


def main():
    args = parse_args()
    args.replay, args.fuzzer = os.path.abspath(args.replay), os.path.abspath(args.fuzzer)
    start = time.monotonic()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    for sub in ("kept", "new", "findings", "batch"):
        os.makedirs(os.path.join(out, sub))
    log = open(os.path.join(out, "run.log"), "w")

    files = list_inputs(args.inputs)
    phases, broken = tally(args.replay, files, log)
    tally_seconds = time.monotonic() - start
    touched = sum(len(p) for p in phases.values())
    calls = sum(c for p in phases.values() for _, counts in p for c in counts.values())
    print("tally: %d inputs, %d phases, %d point calls, %.0f s" % (len(phases), touched, calls,
                                                                    tally_seconds), flush=True)
    for path in broken:
        print("an input of the set itself ends the replay: %s" % path, flush=True)

    todo = variants(phases, args.max_n, args.max_variants)
    full = sum(min(c, args.max_n or c, 0x10000) for p in phases.values() for _, counts in p
               for c in counts.values())
    print("variants: %d (a full pass: %d)" % (len(todo), full), flush=True)
    what = {name: text for name, _, text in todo}
    with open(os.path.join(out, "variants.txt"), "w") as f:
        for name, _, text in todo:
            f.write("%s %s\n" % (name, text))

    kept = os.path.join(out, "kept")
    reference = set(os.listdir(args.reference))
    for name in reference:
        shutil.copy(os.path.join(args.reference, name), kept)
    control = os.path.join(out, "merge.control")
    batch_dir = os.path.join(out, "batch")
    findings = []
    run = 0
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1" + (
        ":" + env["ASAN_OPTIONS"] if env.get("ASAN_OPTIONS") else "")
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1" + (
        ":" + env["UBSAN_OPTIONS"] if env.get("UBSAN_OPTIONS") else "")
    for first in range(0, len(todo), args.batch):
        if args.seconds and time.monotonic() - start > args.seconds:
            print("time budget spent: %d of %d variants run" % (run, len(todo)), flush=True)
            break
        for name in os.listdir(batch_dir):
            os.remove(os.path.join(batch_dir, name))
        batch = todo[first:first + args.batch]
        for name, data, _ in batch:
            with open(os.path.join(batch_dir, name), "wb") as f:
                f.write(data)
        if os.path.exists(control):
            os.remove(control)
        before = set(os.listdir(kept))
        proc = subprocess.run([args.fuzzer, "-merge=1", "-merge_control_file=" + control,
                               "-timeout=%d" % args.timeout, "-detect_leaks=0",
                               "-rss_limit_mb=4096", kept, batch_dir],
                              env=env, stdout=log, stderr=log, cwd=out)
        if proc.returncode != 0:
            print("the merge ended with %d (see run.log)" % proc.returncode, flush=True)
        run += len(batch)
        for path in crashed(control):
            name = os.path.basename(path)
            replay = subprocess.run([args.replay, path], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True, errors="replace",
                                    env=env)
            message = [l for l in replay.stderr.splitlines() if "==qvfuzz==" in l or
                       "ERROR: " in l or "runtime error" in l]
            text = "\n".join(message[:5]) or replay.stderr[-1500:]
            findings.append((name, what.get(name, path), replay.returncode, text))
            shutil.copy(path, os.path.join(out, "findings", name))
            with open(os.path.join(out, "findings", name + ".txt"), "w") as f:
                f.write("%s\nreplay exit %d\n%s\n" % (what.get(name, path), replay.returncode,
                                                      replay.stderr))
        added = set(os.listdir(kept)) - before
        print("batch %d: %d variants, %d kept, %d crashed, %.0f s" %
              (first // args.batch, len(batch), len(added), len(findings), time.monotonic() - start),
              flush=True)
    for name in os.listdir(batch_dir):
        os.remove(os.path.join(batch_dir, name))
    for name in set(os.listdir(kept)) - reference:
        shutil.copy(os.path.join(kept, name), os.path.join(out, "new", name))
    print("done: %d of %d variants run, %d add coverage (%s), %d did not run to their end, "
          "%.0f s" % (run, len(todo), len(os.listdir(os.path.join(out, "new"))),
                      os.path.join(out, "new"), len(findings), time.monotonic() - start))
    for name, text, code, message in findings:
        print("finding (replay exit %d): %s\n  %s" % (code, text, message.replace("\n", "\n  ")))


if __name__ == "__main__":
    main()
