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

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "errortablegen"))
sys.path.insert(0, os.path.join(HERE, "..", "regmapgen"))

from description import DescriptionError, read_description  # noqa: E402
from routetables import build_tables  # noqa: E402
from routeemit import header_text, source_text  # noqa: E402
from emit import write_if_changed  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser(description="Generate the trigger-mux tables.")
    parser.add_argument("--input", action="append", required=True)
    parser.add_argument("--header")
    parser.add_argument("--source")
    parser.add_argument("--check-only", action="store_true")
    args = parser.parse_args(argv)
    tables, failed = [], False
    for path in args.input:
        try:
            tables.append(build_tables(path, read_description(path)))
        except DescriptionError as error:
            print("routetablegen: error: %s" % error, file=sys.stderr)
            failed = True
    if failed:
        return 1
    if args.check_only:
        return 0
    if len(tables) != 1 or not args.header or not args.source:
        parser.error("generation takes one --input, --header and --source")
    write_if_changed(args.header, header_text(tables[0]))
    write_if_changed(args.source, source_text(tables[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
