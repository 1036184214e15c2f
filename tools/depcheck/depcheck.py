#!/usr/bin/env python3
"""Checks that the code's dependency graph has no cycle.

Two graphs are read from the tree:

- The library graph of the driver: one node per CMake library declared with
  qv_driver_library() (dep_mirror/deps/<name>) or qv_driver_target() (source/<name>), with an
  edge for every library named in its DEPS and for every include of a header that another
  library owns. A cycle in it fails the check, and so does an include of a library that the
  includer does not reach through its declared DEPS (the build links every library in one
  group, so such a dependency would otherwise pass unseen).
- The include graph of files: every header and source under the checked roots, with an edge
  for every #include that resolves to a file of the tree. A cycle of files that lie in more
  than one folder fails the check (files of one folder may include each other in a circle;
  folders may not).

Usage: depcheck.py [repository root]. Prints what it found; exits 1 on a failure.
"""
import os
import re
import sys

# Roots whose files take part in the file graph.
FILE_ROOTS = ["dep_mirror", "source", "sim", "tests/support", "fuzz", "bench"]
# Roots against which an <angle> or "quoted" include is resolved, after the includer's folder.
INCLUDE_ROOTS_FIXED = ["source", "sim/kal/include", "sim", "tests/support", "tests", "fuzz",
                       "bench"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
CALL_RE = re.compile(r'\b(qv_driver_library|qv_driver_target)\s*\(', re.S)


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def call_arguments(text, start):
    """The argument text of the CMake call whose '(' is at start-1."""
    depth, i = 1, start
    while depth and i < len(text):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        i += 1
    return text[start:i - 1]


def read_libraries(root):
    """{library: (folder, set of declared dependencies)} from the CMake files."""
    libraries = {}
    for folder in ("dep_mirror/deps", "source"):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            if "CMakeLists.txt" not in files:
                continue
            with open(os.path.join(dirpath, "CMakeLists.txt")) as f:
                text = strip_cmake_comments(f.read())
            for m in CALL_RE.finditer(text):
                args = call_arguments(text, m.end())
                words = re.findall(r'"[^"]*"|[^\s"]+', args)
                name = words[0]
                if m.group(1) == "qv_driver_library":
                    deps, on = set(), False
                    for w in words[1:]:
                        if w in ("DEPS", "SOURCES", "INCLUDES"):
                            on = w == "DEPS"
                        elif on:
                            deps.add(w)
                    libraries[name] = (os.path.join(folder, name) if folder == "dep_mirror/deps"
                                       else os.path.relpath(dirpath, root), deps)
                else:
                    # qv_driver_target(<name> <sources> <include dirs> <deps>)
                    deps = set(d for d in words[3].strip('"').split(";") if d)
                    libraries[name] = (os.path.relpath(dirpath, root), deps)
    for name, (folder, deps) in libraries.items():
        deps.intersection_update(libraries)  # system libraries (qv_lz4, ...) are not nodes
        deps.discard(name)
    return libraries


def list_files(root):
    files = []
    for top in FILE_ROOTS:
        base = os.path.join(root, top)
        for dirpath, dirnames, names in os.walk(base):
            dirnames[:] = [d for d in dirnames if d not in ("build", "corpus")]
            for n in names:
                if n.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.relpath(os.path.join(dirpath, n), root))
    return sorted(set(files))


def include_roots(root):
    roots = []
    deps = os.path.join(root, "dep_mirror", "deps")
    if os.path.isdir(deps):
        for lib in sorted(os.listdir(deps)):
            if os.path.isdir(os.path.join(deps, lib, "includes")):
                roots.append(os.path.join("dep_mirror", "deps", lib, "includes"))
    return roots + INCLUDE_ROOTS_FIXED


def file_graph(root, files):
    known = set(files)
    roots = include_roots(root)
    edges = {f: set() for f in files}
    for f in files:
        here = os.path.dirname(f)
        with open(os.path.join(root, f), errors="replace") as text:
            lines = text.readlines()
        for line in lines:
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            target = m.group(1)
            for base in [here] + roots:
                candidate = os.path.normpath(os.path.join(base, target))
                if candidate in known:
                    if candidate != f:
                        edges[f].add(candidate)
                    break
    return edges


def strongly_connected(nodes, edges):
    """Tarjan's components of more than one node, each sorted, iteratively."""
    index, low, on, stack, result, counter = {}, {}, set(), [], [], [0]
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on.add(start)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(edges[w]))))
                    advanced = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    component.append(w)
                    if w == v:
                        break
                if len(component) > 1:
                    result.append(sorted(component))
    return result


def owner(path, libraries):
    best = None
    for name, (folder, _) in libraries.items():
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(libraries[best][0]):
                best = name
    return best


def reachable(start, edges):
    seen, todo = set(), [start]
    while todo:
        for w in edges[todo.pop()]:
            if w not in seen:
                seen.add(w)
                todo.append(w)
    return seen


def check(root):
    failures = []
    libraries = read_libraries(root)
    files = list_files(root)
    includes = file_graph(root, files)

    declared = {name: set(deps) for name, (_, deps) in libraries.items()}
    graph = {name: set(deps) for name, deps in declared.items()}
    example = {}
    for f, targets in includes.items():
        a = owner(f, libraries)
        if a is None:
            continue
        for t in targets:
            b = owner(t, libraries)
            if b is not None and b != a:
                graph[a].add(b)
                example.setdefault((a, b), "%s includes %s" % (f, t))

    for component in strongly_connected(graph.keys(), graph):
        links = ["%s -> %s (%s)" % (a, b, example.get((a, b), "CMake DEPS"))
                 for a in component for b in sorted(graph[a]) if b in component]
        failures.append("library cycle: %s\n    %s" % (" <-> ".join(component),
                                                       "\n    ".join(links)))
    for a in sorted(graph):
        within = reachable(a, declared)
        for b in sorted(graph[a] - declared[a]):
            if b not in within:
                failures.append("library %s uses %s without declaring it: %s"
                                % (a, b, example[(a, b)]))

    for component in strongly_connected(includes.keys(), includes):
        folders = sorted(set(os.path.dirname(f) for f in component))
        if len(folders) < 2:
            continue
        failures.append("file cycle across %s:\n    %s"
                        % (", ".join(folders), "\n    ".join(component)))

    for f in failures:
        print("FAIL: " + f)
    print("dependency check: %d libraries, %d library edges, %d files, %d include edges, "
          "%d failures" % (len(graph), sum(len(e) for e in graph.values()), len(files),
                           sum(len(e) for e in includes.values()), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else "."))
