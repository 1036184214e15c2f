"""The dependency check on small trees: each case writes a few libraries and files and states
which failures the check must print."""
import contextlib
import io
import os
import tempfile
import unittest

import depcheck


def library(name, deps):
    return {"dep_mirror/deps/%s/CMakeLists.txt" % name:
            "qv_driver_library(%s DEPS %s qv_lz4)  # system libraries are no nodes\n"
            % (name, " ".join(deps))}


def header(lib, path, *includes):
    return {"dep_mirror/deps/%s/includes/%s/%s" % (lib, lib, path):
            "#pragma once\n" + "".join("#include <%s>\n" % i for i in includes)}


def merge(*parts):
    tree = {}
    for p in parts:
        tree.update(p)
    return tree


BASE = merge(library("low", []), library("mid", ["low"]), library("top", ["mid"]),
             header("low", "a.h"), header("mid", "b.h", "low/a.h"), header("top", "c.h", "mid/b.h"))

CASES = [
    # (name, tree, failures expected (substrings, in any order))
    ("acyclic tree passes", BASE, []),
    ("cycle through DEPS", merge(BASE, library("low", ["top"])), ["library cycle: low <-> mid <-> top"]),
    ("cycle through an include", merge(BASE, header("low", "a.h", "top/c.h")),
     ["library cycle: low <-> mid <-> top", "library low uses top without declaring it",
      "file cycle across dep_mirror/deps/low/includes/low, dep_mirror/deps/mid/includes/mid"]),
    ("include of a library reached only through DEPS passes",
     merge(BASE, header("top", "d.h", "low/a.h")), []),
    ("include of an undeclared library",
     merge(BASE, library("side", []), header("side", "s.h"), header("low", "e.h", "side/s.h")),
     ["library low uses side without declaring it: dep_mirror/deps/low/includes/low/e.h"]),
    ("driver target's DEPS are read",
     merge(BASE, {"source/drv/CMakeLists.txt":
                  'qv_driver_target(drv "${s}" "${i}" "top;qv_lz4")\n',
                  "source/drv/x.h": "#include <drv/y.h>\n"},
           library("low", ["drv"])),
     ["library cycle: drv <-> low <-> mid <-> top"]),
    ("file cycle across folders",
     merge(BASE, {"sim/one/p.h": '#include "../two/q.h"\n', "sim/two/q.h": "#include <one/p.h>\n"}),
     ["file cycle across sim/one, sim/two"]),
    ("file cycle in one folder passes",
     merge(BASE, {"sim/one/p.h": '#include "q.h"\n', "sim/one/q.h": '#include "p.h"\n'}), []),
]


class DependencyCheckTest(unittest.TestCase):
    def test_cases(self):
        for name, tree, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in tree.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    rc = depcheck.check(root)
                failures = [l for l in out.getvalue().splitlines() if l.startswith("FAIL: ")]
                self.assertEqual(rc, 1 if expected else 0, out.getvalue())
                self.assertEqual(len(failures), len(expected), out.getvalue())
                for e in expected:
                    self.assertTrue(any(e in f for f in failures), "%r not in\n%s" % (e, out.getvalue()))


if __name__ == "__main__":
    unittest.main()
