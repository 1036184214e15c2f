#!/usr/bin/env python3
"""Expands fuzz inputs under the kernel layer's refusals, one refused call at a time.

For every input of the set, the replay program (with QVFUZZ_POINTS set) tells the fault points
each phase of the input called and how often (a phase: the input's steps from the start, or
from the end of one of its own kFaults operations). For each phase, point P and n up to P's
calls, a variant is the input with a kFaults kFaultNth rule for (P, n, 1) inserted where the
phase begins. The reference corpus and then the variants, in the order below, run through the
fuzz target's merge (-merge=1 -use_counters=0, one process), stopped when the time is spent;
from what ran, the variants that add coverage edges to the reference corpus are kept (new/,
named in new.txt). A variant the merge could not run to its end (a finding: a halt, a hang, a
leak, a misuse, a check of the harness) is run again alone through the replay program and kept
with its message under findings/.

The order keeps a budget cut (--max-variants, --seconds) broad: a refused call's context is its
point, the sort of operation that made it (its kind and the call or level it chose) and its
rank among that operation's calls of the point; each context is refused once before any is
refused again.

  fault_expand.py --replay R --fuzzer F --out DIR --reference CORPUS [options] INPUT...
"""
import argparse
import hashlib
import os
import shutil
import signal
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
                   help="stop the merge once this many seconds have passed (0: no limit)")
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
    """The phases of each input: {path: [(offset, [(operation offset, {point: calls})])]}, and
    the inputs that end the replay program (findings of the inputs themselves)."""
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
            elif line.startswith("==qvfuzz== phase ") and current is not None:
                phases[current].append((int(line.split()[2]), []))
            elif line.startswith("==qvfuzz== op ") and current is not None and phases[current]:
                fields = line.split()[2:]
                counts = {int(k): int(v) for k, v in (f.split(":") for f in fields[1:])}
                if counts:
                    phases[current][-1][1].append((int(fields[0]), counts))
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


# The kind bytes taken as they stand (kFaults, kDeviceFile, kRemove); every other kind byte
# names kind % K_KIND_COUNT (fuzz/input_format.h).
K_KIND_COUNT = 18
K_WHOLE_KINDS = (0xFD, 0xFE, 0xFF)


def operation_key(data, offset):
    """What names an operation's sort: its kind and the two bytes after it (the call, slot or
    level they choose)."""
    kind = data[offset] if offset < len(data) else 0
    if kind not in K_WHOLE_KINDS:
        kind %= K_KIND_COUNT
    return (kind,) + tuple(data[offset + 1:offset + 3])


def variants(phases, max_n, max_variants):
    """(name, bytes, what), what naming the input, phase, point and n. A refused call's context
    is its point, the sort of operation that made it and its rank among that operation's
    calls of the point: every context is refused once (the lower ranks first) before any is
    refused again in another input or phase, so a budget cut keeps the breadth."""
    contents = {}
    seen_context = {}
    ranked = []
    for index, (path, input_phases) in enumerate(sorted(phases.items())):
        with open(path, "rb") as f:
            data = f.read()
        contents[path] = data
        for offset, operations in input_phases:
            before = {}
            for at, counts in operations:
                key = operation_key(data, at)
                for point, calls in counts.items():
                    first = before.get(point, 0)
                    for rank in range(1, calls + 1):
                        n = first + rank
                        if n > 0x10000 or (max_n and n > max_n):
                            break
                        context = (point, key, rank)
                        seen = seen_context.get(context, 0)
                        seen_context[context] = seen + 1
                        ranked.append((seen, rank, index, path, offset, point, n))
                    before[point] = first + calls
    ranked.sort(key=lambda r: r[:3])
    names = set()
    out = []
    for seen, _, _, path, offset, point, n in ranked:
        data = contents[path]
        variant = data[:offset] + rule(point, n) + data[offset:]
        name = hashlib.sha1(variant).hexdigest()
        if name in names:
            continue
        names.add(name)
        out.append((name, variant, "%s @%d point %d n %d (context seen %d before)" % (
            os.path.basename(path), offset, point, n, seen)))
        if max_variants and len(out) >= max_variants:
            break
    return out, len(ranked), sum(1 for r in ranked if r[0] == 0)


def read_control(control):
    """The merge control file: the file names, how many form the first corpus, each started
    file's size and features (None for a file started but not finished), in start order."""
    with open(control, errors="replace") as f:
        lines = f.read().splitlines()
    count, first = int(lines[0]), int(lines[1])
    names = lines[2:2 + count]
    runs = {}
    order = []
    for line in lines[2 + count:]:
        parts = line.split()
        if len(parts) >= 2 and parts[0] == "STARTED":
            runs[int(parts[1])] = (int(parts[2]) if len(parts) > 2 else 0, None)
            order.append(int(parts[1]))
        elif len(parts) >= 2 and parts[0] == "FT" and int(parts[1]) in runs:
            runs[int(parts[1])] = (runs[int(parts[1])][0], set(parts[2:]))
    return names, first, runs, order


def cover(names, first, runs):
    """libFuzzer's merge over what ran: the features of the first corpus, then every other
    finished file, the smallest (and, among equals, the richest) first, kept when it adds a
    feature. The kept names."""
    features = set()
    for i in range(first):
        if i in runs and runs[i][1] is not None:
            features |= runs[i][1]
    rest = [(size, -len(ft), i, ft) for i, (size, ft) in runs.items() if i >= first and
            ft is not None]
    kept = []
    for _, _, i, ft in sorted(rest):
        if not ft <= features:
            features |= ft
            kept.append(names[i])
    return kept


def merge(fuzzer, env, reference, todo, out, seconds, timeout, log):
    """Runs the reference corpus and then the variants, in the order given, through the fuzz
    target's merge (stopped when the seconds are spent). The names the merge started but did
    not finish (the one running at the stop aside), and the variants that add coverage."""
    variants_dir = os.path.join(out, "variants")
    sink = os.path.join(out, "sink")  # where a merge that finishes writes; not read
    files = [os.path.join(reference, f) for f in sorted(os.listdir(reference))]
    first = len(files)
    for name, data, _ in todo:
        path = os.path.join(variants_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        files.append(path)
    control = os.path.join(out, "merge.control")
    # A control file with no file started yet: the merge takes its files and their order
    # from it (libFuzzer would sort the variants by size).
    with open(control, "w") as f:
        f.write("%d\n%d\n" % (len(files), first))
        for path in files:
            f.write(path + "\n")
    proc = subprocess.Popen([fuzzer, "-merge=1", "-merge_control_file=" + control,
                             "-use_counters=0", "-timeout=%d" % timeout, "-detect_leaks=0",
                             "-rss_limit_mb=4096", sink, variants_dir],
                            env=env, stdout=log, stderr=log, cwd=out, start_new_session=True)
    stopped = False
    try:
        proc.wait(timeout=seconds if seconds > 0 else None)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        stopped = True
    names, first, runs, order = read_control(control)
    unfinished = [i for i in order if runs[i][1] is None]
    if stopped and unfinished and unfinished[-1] == order[-1]:
        unfinished.pop()  # the one running when the time was up
    ran = sum(1 for i in runs if i >= first) - (1 if stopped else 0)
    return [names[i] for i in unfinished], cover(names, first, runs), ran, stopped


def main():
    args = parse_args()
    args.replay, args.fuzzer = os.path.abspath(args.replay), os.path.abspath(args.fuzzer)
    start = time.monotonic()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    for sub in ("new", "findings", "variants", "sink"):
        os.makedirs(os.path.join(out, sub))
    log = open(os.path.join(out, "run.log"), "w")

    files = list_inputs(args.inputs)
    phases, broken = tally(args.replay, files, log)
    tally_seconds = time.monotonic() - start
    touched = sum(len(p) for p in phases.values())
    calls = sum(c for p in phases.values() for _, ops in p for _, counts in ops
                for c in counts.values())
    print("tally: %d inputs, %d phases, %d point calls, %.0f s" % (len(phases), touched, calls,
                                                                    tally_seconds), flush=True)
    for path in broken:
        print("an input of the set itself ends the replay: %s" % path, flush=True)

    todo, full, contexts = variants(phases, args.max_n, args.max_variants)
    print("variants: %d (a full pass: %d; %d refused-call contexts)" % (len(todo), full,
                                                                       contexts), flush=True)
    what = {name: text for name, _, text in todo}
    with open(os.path.join(out, "variants.txt"), "w") as f:
        for name, _, text in todo:
            f.write("%s %s\n" % (name, text))

    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=1" + (
        ":" + env["ASAN_OPTIONS"] if env.get("ASAN_OPTIONS") else "")
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1" + (
        ":" + env["UBSAN_OPTIONS"] if env.get("UBSAN_OPTIONS") else "")
    left = args.seconds - (time.monotonic() - start) if args.seconds else 0
    if args.seconds and left < 60:
        left = 60
    unfinished, kept, ran, stopped = merge(args.fuzzer, env, os.path.abspath(args.reference),
                                           todo, out, left, args.timeout, log)
    findings = []
    for path in unfinished:
        name = os.path.basename(path)
        replay = subprocess.run([args.replay, path], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, errors="replace", env=env)
        message = [l for l in replay.stderr.splitlines() if "==qvfuzz==" in l or
                   "ERROR: " in l or "runtime error" in l]
        text = "\n".join(message[:5]) or replay.stderr[-1500:]
        findings.append((name, what.get(name, path), replay.returncode, text))
        shutil.copy(path, os.path.join(out, "findings", name))
        with open(os.path.join(out, "findings", name + ".txt"), "w") as f:
            f.write("%s\nreplay exit %d\n%s\n" % (what.get(name, path), replay.returncode,
                                                  replay.stderr))
    for path in kept:
        shutil.copy(path, os.path.join(out, "new", os.path.basename(path)))
    shutil.rmtree(os.path.join(out, "variants"), ignore_errors=True)
    print("done: %d of %d variants run%s, %d add coverage edges (%s), %d did not run to their "
          "end, %.0f s" % (ran, len(todo), " (time spent)" if stopped else "", len(kept),
                           os.path.join(out, "new"), len(findings), time.monotonic() - start))
    with open(os.path.join(out, "new.txt"), "w") as f:
        for path in kept:
            f.write("%s\n" % what.get(os.path.basename(path), path))
    for name, text, code, message in findings:
        print("finding (replay exit %d): %s\n  %s" % (code, text, message.replace("\n", "\n  ")))


if __name__ == "__main__":
    main()
