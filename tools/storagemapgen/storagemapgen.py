#!/usr/bin/env python3
"""storagemapgen: storage maps, the board's map set and the default flash image from
description files.

One generator for the kind: every storage-map class, the board's set of maps at their fixed
flash offsets (with the checkers' accepted version ranges), and the simulated board's flash
images, all from the same committed descriptions. Every derived value is recomputed and a
transcribed value that disagrees stops the build with `file:line: message`.

    storagemapgen.py --set SET.storagemapset --library LIB --out-dir DIR [--list-outputs]
    storagemapgen.py --set SET.storagemapset --image IMAGE.flashimage --image-source OUT.cpp
    storagemapgen.py --set SET.storagemapset --check-only [--image IMAGE.flashimage]
    storagemapgen.py --set SET.storagemapset [--image IMAGE.flashimage] --list-inputs

See README.md beside this file for the description formats.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gencommon"))

from genfiles import write_if_changed  # noqa: E402

from smdescription import DescriptionError, load_set  # noqa: E402
from smemit import emit_map, emit_set, outputs_for_library  # noqa: E402
from smimage import build_images, emit_image_source, load_image  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--set", required=True, help="the map set description")
    parser.add_argument("--library", help="generate the maps (and set) of this library")
    parser.add_argument("--out-dir", help="include root of the generated headers and sources")
    parser.add_argument("--list-outputs", action="store_true",
                        help="print the files --library would write, one per line")
    parser.add_argument("--list-inputs", action="store_true",
                        help="print the description files read, one per line")
    parser.add_argument("--image", help="a flash image description")
    parser.add_argument("--image-source", help="the C++ source of the flash images")
    parser.add_argument("--check-only", action="store_true")
    args = parser.parse_args()

    try:
        mapset = load_set(args.set)
        image = load_image(args.image, mapset) if args.image else None
        images = build_images(image, mapset) if image else None
        if args.list_inputs:
            for path in mapset.description_paths() + ([args.image] if args.image else []):
                print(os.path.abspath(path))
            return 0
        if args.check_only:
            return 0
        if args.library:
            if not args.out_dir:
                parser.error("--library needs --out-dir")
            outputs = outputs_for_library(mapset, args.library)
            if args.list_outputs:
                for relative in outputs:
                    print(os.path.join(args.out_dir, relative))
                return 0
            for desc in mapset.descriptions:
                if desc.library == args.library:
                    header, source = emit_map(desc, mapset)
                    write_if_changed(os.path.join(args.out_dir, desc.header + ".h"), header)
                    write_if_changed(os.path.join(args.out_dir, desc.header + ".cpp"), source)
            if mapset.library == args.library:
                header, source = emit_set(mapset)
                write_if_changed(os.path.join(args.out_dir, mapset.header + ".h"), header)
                write_if_changed(os.path.join(args.out_dir, mapset.header + ".cpp"), source)
        if args.image_source:
            if images is None:
                parser.error("--image-source needs --image")
            write_if_changed(args.image_source, emit_image_source(image, images, mapset))
    except DescriptionError as error:
        print(str(error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
