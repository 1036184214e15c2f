#!/usr/bin/env python3
"""Trigger-mux table generator.

Reads one trigger-mux description (.routetable, see README.md beside this script) and writes
the C++ header and source of the board's trigger-mux tables: the PXI and GPIO trigger-line
muxes in line order and the trigger-mux input maps (tavik_shared::TriggerMuxInputMap over
constant pairs). Every register ID is looked up in the register-map description that the
table names and must be a mux configuration register there; counts, lines, inputs and signal
codes are checked. A mismatch stops the generator with 'file:line: message' and the build
fails.

Usage: routetablegen.py --input T.routetable --header OUT.h --source OUT.cpp
       routetablegen.py --check-only --input T.routetable
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "errortablegen"))
sys.path.insert(0, os.path.join(HERE, "..", "regmapgen"))
sys.path.insert(0, os.path.join(HERE, "..", "gencommon"))

from description import DescriptionError, read_description  # noqa: E402
from genfiles import header_and_source_main  # noqa: E402
from routetables import build_tables  # noqa: E402
from routeemit import header_text, source_text  # noqa: E402


def main(argv):
    return header_and_source_main(
        argv, "routetablegen", "Generate the trigger-mux tables.",
        lambda path: build_tables(path, read_description(path)),
        lambda tables: (header_text(tables), source_text(tables)), DescriptionError)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
