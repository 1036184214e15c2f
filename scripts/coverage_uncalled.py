#!/usr/bin/env python3
"""The corpus's line coverage of the driver's own code outside the functions that no code of
the driver calls on this board (scripts/coverage-uncalled.txt), beside the figure over all the
driver's lines.

    coverage_uncalled.py <program> <profile> <ignore regex> <root> <list> <report>

The report's total counts each function's lines once per function (the instantiations of a
template as one); this figure takes the listed functions' lines out of that total, counted the
same way (llvm-cov report -show-functions), and keeps the covered lines. A listed function
that ran in the corpus, or that the program no longer holds, makes the list stale: the script
then names it and fails.
"""
import collections
import json
import re
import subprocess
import sys


def normalise(demangled):
    """A demangled name without its template arguments, parameters and qualifiers:
    "ns::Vector<int>::erase(int*, int*)" -> "ns::Vector::erase"."""
    name = demangled.replace("(anonymous namespace)", "{anonymous}")
    # Operator names hold brackets of their own: kept aside while the rest is cut.
    operators = []

    def keep(match):
        operators.append(match.group(0).replace(" ", "_"))
        return f"@{len(operators) - 1}@"

    name = re.sub(r"operator(\s+(new|delete)(\[\])?|\(\)|\[\]|<=>|<<=?|>>=?|->\*?|[-+*/%^&|~!=<>,]+)",
                  keep, name)
    out = []
    depth = 0
    for c in name:
        if c == "<":
            depth += 1
        elif c == ">" and depth > 0:
            depth -= 1
        elif depth == 0:
            if c == "(":
                break
            out.append(c)
    # A template function's demangled name starts with its return type.
    text = "".join(out).strip().split(" ")[-1]
    return re.sub(r"@(\d+)@", lambda m: operators[int(m.group(1))].replace("_", " "), text)


def read_list(path):
    """(file, name) entries: "file | name  # reason", one a line; '#' starts a comment."""
    entries = []
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        text = line.split("#", 1)[0].strip()
        if not text:
            continue
        if "|" not in text:
            sys.exit(f"{path}:{number}: expected 'file | function'")
        file, name = (part.strip() for part in text.split("|", 1))
        entries.append((file, name, number))
    return entries


def main():
    program, profile, ignore, root, list_path, report = sys.argv[1:7]
    base = ["-instr-profile=" + profile, "-ignore-filename-regex=" + ignore]
    exported = json.loads(subprocess.run(
        ["llvm-cov", "export", "-format=text", "-skip-expansions", program] + base,
        check=True, capture_output=True, text=True).stdout)
    functions = exported["data"][0]["functions"]
    # A static function's record name is "file:mangled".
    mangled = [f["name"].split(":", 1)[1] if re.match(r"^[^:]+\.\w+:_Z", f["name"]) else f["name"]
               for f in functions]
    demangled = subprocess.run(["llvm-cxxfilt"], input="\n".join(mangled), check=True,
                               capture_output=True, text=True).stdout.split("\n")

    def relative(path):
        for prefix in (root + "/build/coverage/../../", root + "/"):
            if path.startswith(prefix):
                return path[len(prefix):], path
        return path, path

    # Each function's instantiation group: its file and where its body starts.
    by_entry = collections.defaultdict(list)
    for f, name in zip(functions, demangled):
        file, recorded = relative(f["filenames"][0])
        regions = [r for r in f["regions"] if r[5] == 0]
        start = min((r[0], r[1]) for r in regions)
        by_entry[(file, normalise(name))].append((f["name"], f["count"], recorded, start, name))

    stale = []
    excluded = {}  # group -> record names
    files = set()
    for file, name, number in read_list(list_path):
        records = by_entry.get((file, name))
        if not records:
            stale.append(f"{list_path}:{number}: {file} | {name}: no such function in the program")
            continue
        for record, count, recorded, start, full in records:
            if count != 0:
                stale.append(f"{list_path}:{number}: {full} ran {count} times in the corpus")
            excluded.setdefault((file, start), []).append(record)
            files.add(file)
    if stale:
        print("scripts/coverage-uncalled.txt is stale:\n  " + "\n  ".join(stale), file=sys.stderr)
        sys.exit(1)

    # The listed functions' lines, as the report counts them.
    shown = subprocess.run(
        ["llvm-cov", "report", program, "-show-functions",
         "-path-equivalence=" + root + "/build/coverage/../..," + root] + base + sorted(files),
        check=True, capture_output=True, text=True, cwd=root).stdout
    lines_of = {}
    for row in shown.splitlines():
        cells = row.split()
        if len(cells) >= 7 and cells[4].isdigit():
            lines_of[cells[0]] = int(cells[4])
    removed = 0
    for group, records in excluded.items():
        counts = [lines_of[r] for r in records if r in lines_of]
        if not counts:
            sys.exit(f"no line count for {group}")
        removed += max(counts)

    total = covered = None
    for row in open(report, encoding="utf-8"):
        cells = row.split()
        if cells and cells[0] == "TOTAL":
            total = int(cells[7])
            covered = total - int(cells[8])
    kept = total - removed
    print(f"line coverage outside the functions nothing calls on this board: "
          f"{100.0 * covered / kept:.2f}% ({covered} of {kept} lines; the {removed} lines of "
          f"{len(excluded)} functions in scripts/coverage-uncalled.txt left out)")


if __name__ == "__main__":
    main()
