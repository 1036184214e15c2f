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

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gencommon"))

from description import DescriptionError, read_description  # noqa: E402
from emit import header_text, source_text  # noqa: E402
from genfiles import header_and_source_main  # noqa: E402
from tables import build_table  # noqa: E402


def main(argv):
    return header_and_source_main(
        argv, "errortablegen", "Generate an error table.",
        lambda path: build_table(path, read_description(path)),
        lambda table: (header_text(table), source_text(table)), DescriptionError)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
