#!/usr/bin/env python3
"""Generates the board's two call interfaces from their call descriptions.

Input: the description of the main interface (qv5917.json) and of the cooling interface
(pxiCooling.json), both under source/qv5917_driver/callInterfaces/. Everything about the
product (calls, blocks, gate levels, services and forwards, checks, unsupported calls, the
reset level) is in those files; this generator only knows how to check and emit them.
Output, into one folder (objects/codegen/qv5917_driver/qvbralcodegen/ of the build tree):

  qv5917CallBlocks.h        input and output block of every call (offsets and sizes checked
                            with static_assert), the call codes, the status constants
  qv5917CallTraits.h        the traits of every call, which drive the one unmarshaller
                            (source/qv5917_driver/callInterfaces/CallUnmarshaller.h)
  qv5917DeviceOperations.h  the board-device operations the interfaces call: X-macro lists
                            with the exact signatures and compile-time signature checks
  qv5917DeviceFrames.cpp    the frame of every board-device operation: checks before the
                            gate, the IO gate at its level, its checks behind the gate, the
                            forward to its service or the device's work
  qv5917ServiceForwards.h   the forward of every operation a service serves: the service,
                            its method(s) and arguments, with the named adapters
  qv5917ForwardCases.h      the table of the forwards test: one case per forward
  tInterface_qv5917.h       qv5917_driver::tInterfaceTemplate_qv5917<Device, Session>
  tInterface_pxiCooling.h   qv5917_driver::tInterfaceTemplate_pxiCooling<Device, Session>
  qv5917CallTable.h/.cpp    a table of every call (code, names, sizes, level, members)

Every value the description transcribes is recomputed: the code from group, number and
direction; the offsets from the member types and natural alignment; the block sizes; the
calls per group and the numbers each group uses; the unsupported and in/out call lists; the
cooling interface against the main interface's group of the same name. Any disagreement stops
the build.

Usage: callgen.py --main qv5917.json --cooling pxiCooling.json --out-dir <folder>
"""

import argparse
import os

from callchecks import check_interface, check_main, cross_check
from callmodel import load_interface, stop_on_errors
from emitblocks import gen_blocks
from emitforwards import gen_forward_cases, gen_service_forwards
from emitinterface import gen_interface, gen_traits
from emitoperations import gen_frames, gen_operations
from emittable import gen_table_header, gen_table_source


def load(main_path, cooling_path):
    main = load_interface(main_path)
    cooling = load_interface(cooling_path, main["gateLevels"])
    stop_on_errors()
    services = main.get("device", {}).get("services", {})
    check_interface(main, services)
    check_interface(cooling, services)
    check_main(main)
    stop_on_errors()
    cross_check(main, cooling)
    stop_on_errors()
    return main, cooling


def outputs(main, cooling):
    return {
        "qv5917CallBlocks.h": gen_blocks(main),
        "qv5917CallTraits.h": gen_traits(main),
        "qv5917DeviceOperations.h": gen_operations(main, cooling),
        "qv5917DeviceFrames.cpp": gen_frames(main),
        "qv5917ServiceForwards.h": gen_service_forwards(main),
        "qv5917ForwardCases.h": gen_forward_cases(main),
        "tInterface_qv5917.h": gen_interface(main, "qv5917.json"),
        "tInterface_pxiCooling.h": gen_interface(cooling, "pxiCooling.json"),
        "qv5917CallTable.h": gen_table_header(main, cooling),
        "qv5917CallTable.cpp": gen_table_source(main, cooling),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--main", required=True)
    parser.add_argument("--cooling", required=True)
    parser.add_argument("--out-dir")
    parser.add_argument("--check-only", action="store_true",
                        help="check the descriptions and write nothing")
    a = parser.parse_args()
    main_interface, cooling = load(a.main, a.cooling)
    if a.check_only:
        return
    if not a.out_dir:
        parser.error("--out-dir is needed unless --check-only is given")
    os.makedirs(a.out_dir, exist_ok=True)
    for name, text in outputs(main_interface, cooling).items():
        with open(os.path.join(a.out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
