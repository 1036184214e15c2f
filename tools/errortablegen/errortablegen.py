#!/usr/bin/env python3
"""Error-table generator.

Reads one error-table description (.errtable, see README.md beside this script) and writes
the table's C++ header and source: a class over the table engine of its kind with constant
tables. Every derived value (keep-the-first reverse codes, dense inputs, run lengths, ID
ranges, counts) is recomputed and compared with what the description states; a mismatch
stops the generator with a message naming the file and line, and the build fails.

Usage: errortablegen.py --input T.errtable --header OUT.h --source OUT.cpp
       errortablegen.py --check-only --input A.errtable [--input B.errtable ...]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from description import DescriptionError, read_description  # noqa: E402
from emit import header_text, source_text, write_if_changed  # noqa: E402
from tables import build_table  # noqa: E402


def main(argv):
    parser = argparse.ArgumentParser(description="Generate an error table.")
    parser.add_argument("--input", action="append", required=True)
    parser.add_argument("--header")
    parser.add_argument("--source")
    parser.add_argument("--check-only", action="store_true")
    args = parser.parse_args(argv)
    tables, failed = [], False
    for path in args.input:
        try:
            tables.append(build_table(path, read_description(path)))
        except DescriptionError as error:
            print("errortablegen: error: %s" % error, file=sys.stderr)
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
