#!/usr/bin/env python3
"""Register-map generator.

Reads one register-map description (a .regmap file, see README.md beside this script) and
writes the map's C++ header and source: one class per map over arm::RegisterMapEngine, one
nested record type per register with typed accessors, and the constant tables the engine
runs on.

Every value that can be derived (register IDs, field IDs, masks, field types, cleared-after-
write bits, accepted operations, counts, orders) is recomputed from the description's basic
facts and compared with the transcribed value; any mismatch stops the generator with a
message naming the file and line, and the build fails.

The work is done in three steps: regmap_parse.py (text -> model; its tables in
regmap_parse_registers.py and regmap_parse_fields.py), regmap_check.py (derived values against
transcribed ones) and regmap_emit.py (model -> C++).

Usage: regmapgen.py --input MAP.regmap --header OUT.h --source OUT.cpp
       regmapgen.py --check-only --input A.regmap [--input B.regmap ...]
"""

import argparse
import os
import sys

from regmap_check import check_model
from regmap_common import DescriptionError
from regmap_emit import generate
from regmap_parse import parse_model


def load_model(path):
    """The parsed and checked Model of one description file (member maps included)."""
    model = parse_model(path)
    check_model(model, load_model)
    return model


def write_output(path, text):
    directory = os.path.dirname(path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--input", action="append", required=True,
                        help="description file (repeatable with --check-only)")
    parser.add_argument("--header")
    parser.add_argument("--source")
    parser.add_argument("--check-only", action="store_true",
                        help="check the descriptions and write nothing")
    return parser.parse_args(argv)


def main(argv):
    args = parse_arguments(argv)
    if not args.check_only and len(args.input) != 1:
        sys.stderr.write("regmapgen: error: one --input per generation\n")
        return 2
    failed = False
    outputs = None
    for path in args.input:
        try:
            outputs = generate(load_model(path), os.path.basename(path))
        except DescriptionError as error:
            sys.stderr.write("regmapgen: error: %s\n" % error)
            failed = True
    if failed:
        return 1
    if args.check_only:
        return 0
    if not args.header or not args.source:
        sys.stderr.write("regmapgen: error: --header and --source are required\n")
        return 2
    write_output(args.header, outputs[0])
    write_output(args.source, outputs[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
