"""What the table generators (tools/errortablegen, tools/routetablegen, tools/topogen) share:
their command line, and the write of an output whose text changed.

    <generator> --input D --header OUT.h --source OUT.cpp     one description to its tables
    <generator> --check-only --input A [--input B ...]        check only, write nothing
"""

import argparse
import os
import sys


def write_if_changed(path, text):
    """Writes text to path unless the file already holds it (so the build sees no change)."""
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def run(argv, program, description, error_type, build, header_text, source_text):
    """The generator's command line. build(path) reads and checks one description and answers
    its model; header_text(model) and source_text(model) answer the files' text. A description
    error (error_type) is printed as '<program>: error: <message>'; the run then answers 1."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--input", action="append", required=True)
    parser.add_argument("--header")
    parser.add_argument("--source")
    parser.add_argument("--check-only", action="store_true")
    args = parser.parse_args(argv)
    built, failed = [], False
    for path in args.input:
        try:
            built.append(build(path))
        except error_type as error:
            print("%s: error: %s" % (program, error), file=sys.stderr)
            failed = True
    if failed:
        return 1
    if args.check_only:
        return 0
    if len(built) != 1 or not args.header or not args.source:
        parser.error("generation takes one --input, --header and --source")
    write_if_changed(args.header, header_text(built[0]))
    write_if_changed(args.source, source_text(built[0]))
    return 0
