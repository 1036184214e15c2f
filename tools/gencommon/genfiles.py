"""What the generators share: writing an output only when its text changed (so a run that
changes nothing leaves the build's timestamps alone), and the command line of the generators
that turn one description into a C++ header and source.

A generator finds this module with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gencommon"))
"""

import argparse
import os
import sys


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def header_and_source_main(argv, tool, summary, build, emit, error_type):
    """The command line of a header-and-source generator:
        --input D [--input D2 ...] [--check-only] | --input D --header H --source S
    build(path) reads and checks one description (raising error_type with 'file:line: message'
    on a mismatch); emit(built) gives the (header text, source text) pair. Every input is
    checked before anything is written; the answer is the process's exit code."""
    parser = argparse.ArgumentParser(description=summary)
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
            print("%s: error: %s" % (tool, error), file=sys.stderr)
            failed = True
    if failed:
        return 1
    if args.check_only:
        return 0
    if len(built) != 1 or not args.header or not args.source:
        parser.error("generation takes one --input, --header and --source")
    header, source = emit(built[0])
    write_if_changed(args.header, header)
    write_if_changed(args.source, source)
    return 0
