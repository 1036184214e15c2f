#!/usr/bin/env python3
"""Generates the board's two call interfaces from their call descriptions.

Input: the description of the main interface (qv5917.json) and of the cooling interface
(pxiCooling.json), both under source/qv5917_driver/callInterfaces/. Output, into one folder
(objects/codegen/qv5917_driver/qvbralcodegen/ of the build tree):

  qv5917CallBlocks.h        input and output block of every call (offsets and sizes checked
                            with static_assert), the call codes, the status constants
  qv5917DeviceOperations.h  the board-device operations the interfaces call: an X-macro list
                            with the exact signatures (the device class declares them from it)
                            and compile-time signature checks used by both decoders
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
import json
import os
import re
import sys

DIRECTIONS = {"none": 0, "write": 1, "read": 2}
# type: (size, alignment, C type of a block member, C type of an operation argument/result)
SCALARS = {
    "u8": (1, 1, "uint8_t", "uint8_t"),
    "u16": (2, 2, "uint16_t", "uint16_t"),
    "u32": (4, 4, "uint32_t", "uint32_t"),
    "u64": (8, 8, "uint64_t", "uint64_t"),
    "i32": (4, 4, "int32_t", "int32_t"),
    "bool": (1, 1, "uint8_t", "bool"),
}
FLAGS = ("ignored", "notread", "inout")
GATE_LEVELS = (0, 1, 8, 9, 10, 15)
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
MEMBER = re.compile(
    r"^\+(?P<offset>\d+) (?P<type>[a-z0-9@]+) (?P<name>[A-Za-z_][A-Za-z0-9_]*)"
    r"(?P<flags>(?: (?:ignored|notread|inout))*)(?: -- (?P<note>.+))?$")
BYTES = re.compile(r"^bytes(?P<size>\d+)@(?P<align>1|2|4|8)$")
HEX = re.compile(r"^0x[0-9A-Fa-f]+$")

EVENT = "const nQVBRAL000::tEventDescriptor& eventDescriptor"
STATUS = "nQVBRALS100::tStatus& status"
RESET_SIGNATURE = ("void", "reset",
                   "(const nQVBRAL000::tEventDescriptor& eventDescriptor, unsigned int level, "
                   "void* customParameters, nQVBRALS100::tStatus& status)")

errors = []


def fail(where, message):
    errors.append("%s: %s" % (where, message))


def stop_on_errors():
    if errors:
        for e in errors:
            sys.stderr.write("callgen.py: %s\n" % e)
        sys.stderr.write("callgen.py: %d error(s); nothing generated\n" % len(errors))
        sys.exit(1)


def parse_hex(text, where, what, limit):
    if not isinstance(text, str) or not HEX.match(text):
        fail(where, "%s must be a hexadecimal text, not %r" % (what, text))
        return 0
    value = int(text, 16)
    if value > limit:
        fail(where, "%s %s is above 0x%X" % (what, text, limit))
    return value


def parse_numbers(text, where):
    numbers = set()
    for part in text.split(","):
        part = part.strip()
        m = re.match(r"^(0x[0-9A-Fa-f]{2})(?:-(0x[0-9A-Fa-f]{2}))?$", part)
        if not m:
            fail(where, "cannot read %r in numbersUsed" % part)
            continue
        first = int(m.group(1), 16)
        last = int(m.group(2), 16) if m.group(2) else first
        if last < first:
            fail(where, "range %r runs backwards" % part)
        numbers.update(range(first, last + 1))
    return numbers


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Member:
    def __init__(self, offset, type_name, name, flags, note, size, alignment, ctype, argtype):
        self.offset = offset
        self.type = type_name
        self.name = name
        self.flags = flags
        self.note = note
        self.size = size
        self.alignment = alignment
        self.ctype = ctype
        self.argtype = argtype
        self.array = None  # byte count of an opaque member

    def same_layout(self, other):
        return (self.offset, self.type, self.name, self.flags) == (
            other.offset, other.type, other.name, other.flags)


def parse_block(texts, transcribed_size, where, limit):
    """Parses a block's members, recomputes offsets, padding and size."""
    members = []
    if not isinstance(texts, list) or not texts:
        fail(where, "the block has no members")
        return members, []
    end = 0
    widest = 1
    for text in texts:
        m = MEMBER.match(text) if isinstance(text, str) else None
        if not m:
            fail(where, "cannot read member %r" % (text,))
            continue
        type_name = m.group("type")
        if type_name in SCALARS:
            size, alignment, ctype, argtype = SCALARS[type_name]
            array = None
        else:
            b = BYTES.match(type_name)
            if not b:
                fail(where, "member %r has unknown type %r" % (m.group("name"), type_name))
                continue
            size, alignment = int(b.group("size")), int(b.group("align"))
            ctype, argtype, array = "uint8_t", None, size
        flags = m.group("flags").split()
        member = Member(int(m.group("offset")), type_name, m.group("name"), flags,
                        m.group("note"), size, alignment, ctype, argtype)
        member.array = array
        expected = align_up(end, alignment)
        if member.offset != expected:
            fail(where, "member %s is transcribed at +%d; its type places it at +%d"
                 % (member.name, member.offset, expected))
        end = expected + size
        widest = max(widest, alignment)
        members.append(member)
    if members:
        last = members[-1]
        if last.name != "status" or last.type != "i32" or last.flags:
            fail(where, "the block does not end with 'i32 status'")
        for member in members[:-1]:
            if member.name == "status":
                fail(where, "only the last member may be the status")
    size = align_up(end, widest)
    if size != transcribed_size:
        fail(where, "block size is transcribed as %s; its members make %d"
             % (transcribed_size, size))
    if size > limit:
        fail(where, "block of %d bytes is larger than %d" % (size, limit))
    names = [m.name for m in members]
    if len(set(names)) != len(names):
        fail(where, "member names repeat")
    # Padding ranges, for the generated comments and checks.
    padding = []
    position = 0
    for member in members:
        start = align_up(position, member.alignment)
        if start > position:
            padding.append((position, start - position))
        position = start + member.size
    if size > position:
        padding.append((position, size - position))
    return members, padding


class Call:
    pass


def load_interface(path):
    with open(path, "r", encoding="utf-8") as f:
        try:
            d = json.load(f)
        except json.JSONDecodeError as e:
            fail(path, "not valid JSON: %s" % e)
            stop_on_errors()
    where = os.path.basename(path)
    for key in ("interface", "class", "registeredName", "statusFile", "sizeField", "callCount",
                "maxInputBlock", "maxOutputBlock", "groups"):
        if key not in d:
            fail(where, "missing %r" % key)
    stop_on_errors()
    size_field = parse_hex(d["sizeField"], where, "sizeField", 0x3FFF)
    calls = []
    seen_codes = {}
    seen_numbers = {}
    for group in d["groups"]:
        gwhere = "%s group %s" % (where, group.get("name"))
        gname = group.get("name", "")
        if not IDENTIFIER.match(gname):
            fail(gwhere, "bad group name")
        gtype = parse_hex(group.get("type"), gwhere, "type", 0xFF)
        declared = parse_numbers(group.get("numbersUsed", ""), gwhere)
        call_list = group.get("callList", [])
        if group.get("calls") != len(call_list):
            fail(gwhere, "states %s calls; the list holds %d" % (group.get("calls"), len(call_list)))
        used = set()
        for entry in call_list:
            c = Call()
            c.group = gname
            c.type = gtype
            c.name = entry.get("name", "")
            c.where = "%s %s_%s" % (where, gname, c.name)
            if not IDENTIFIER.match(c.name):
                fail(c.where, "bad call name")
            c.number = parse_hex(entry.get("number"), c.where, "number", 0xFF)
            direction = entry.get("direction", "none")
            if direction not in DIRECTIONS:
                fail(c.where, "unknown direction %r" % direction)
                direction = "none"
            c.direction = DIRECTIONS[direction]
            c.code = parse_hex(entry.get("code"), c.where, "code", 0xFFFFFFFF)
            computed = (c.direction << 30) | (size_field << 16) | (gtype << 8) | c.number
            if c.code != computed:
                fail(c.where, "code is transcribed as 0x%08X; group, number and direction make "
                     "0x%08X" % (c.code, computed))
            if c.number in used or (gtype, c.number) in seen_numbers:
                fail(c.where, "number 0x%02X of type 0x%02X is used twice" % (c.number, gtype))
            used.add(c.number)
            seen_numbers[(gtype, c.number)] = c
            if c.code in seen_codes:
                fail(c.where, "code 0x%08X is used twice" % c.code)
            seen_codes[c.code] = c
            c.unsupported = bool(entry.get("unsupported", False))
            c.level = entry.get("level", group.get("level"))
            if c.unsupported:
                if "level" in entry and entry["level"] is not None:
                    fail(c.where, "an unsupported call enters no gate")
                c.level = None
            elif c.level not in GATE_LEVELS:
                fail(c.where, "gate level %r is not one of %s" % (c.level, GATE_LEVELS))
            c.before_gate = entry.get("beforeGate", [])
            c.variant = entry.get("variant")
            c.input, c.input_padding = parse_block(entry.get("input"), entry.get("in"),
                                                   c.where + " input", d["maxInputBlock"])
            c.output, c.output_padding = parse_block(entry.get("output"), entry.get("out"),
                                                     c.where + " output", d["maxOutputBlock"])
            c.in_size = entry.get("in")
            c.out_size = entry.get("out")
            c.returns = entry.get("returns")
            check_call(c)
            calls.append(c)
        if used != declared:
            fail(gwhere, "numbersUsed names %s; the calls use %s"
                 % (sorted(hex(n) for n in declared), sorted(hex(n) for n in used)))
    if len(calls) != d["callCount"]:
        fail(where, "states %s calls; the groups hold %d" % (d["callCount"], len(calls)))
    for t in d.get("unusedTypes", []):
        value = parse_hex(t, where, "unused type", 0xFF)
        if any(c.type == value for c in calls):
            fail(where, "type %s is listed as unused but has calls" % t)
    directed = [c for c in calls if c.direction != 0]
    for c in directed:
        if c.group != "pxiCooling":
            fail(c.where, "only the cooling calls carry direction bits")
    if "unsupportedCalls" in d:
        group = d.get("unsupportedGroup")
        listed = set(d["unsupportedCalls"])
        flagged = set(c.name for c in calls if c.unsupported)
        if len(listed) != 13 or len(d["unsupportedCalls"]) != 13:
            fail(where, "the unsupported list must name 13 calls")
        if flagged != listed or any(c.group != group for c in calls if c.unsupported):
            fail(where, "calls flagged unsupported %s differ from the list %s"
                 % (sorted(flagged), sorted(listed)))
    if "inOutCalls" in d:
        listed = set(d["inOutCalls"])
        having = set("%s_%s" % (c.group, c.name) for c in calls
                     if any("inout" in m.flags for m in c.output))
        if listed != having:
            fail(where, "calls with in/out members %s differ from the list %s"
                 % (sorted(having), sorted(listed)))
    d["calls"] = calls
    d["where"] = where
    return d


def check_call(c):
    inputs = {m.name: m for m in c.input}
    for m in c.input:
        if "inout" in m.flags:
            fail(c.where, "input member %s cannot be in/out" % m.name)
        if m.array is not None and "notread" not in m.flags:
            fail(c.where, "opaque member %s must be marked notread" % m.name)
    arguments = c.input[:-1]
    if c.unsupported:
        for m in arguments:
            if "notread" not in m.flags:
                fail(c.where, "input member %s of an unsupported call must be marked notread"
                     % m.name)
    else:
        for m in arguments:
            if "notread" in m.flags:
                fail(c.where, "only unsupported calls have members that are not read")
    outputs = c.output[:-1]
    plain = [m for m in outputs if "inout" not in m.flags]
    for m in outputs:
        if "ignored" in m.flags or "notread" in m.flags:
            fail(c.where, "output member %s cannot be ignored or not read" % m.name)
        if m.array is not None:
            fail(c.where, "output member %s cannot be opaque" % m.name)
        if "inout" in m.flags:
            source = inputs.get(m.name)
            if source is None or source.size != m.size or source.name == "status":
                fail(c.where, "in/out member %s has no input member of the same name and width"
                     % m.name)
    if len(plain) > 1:
        fail(c.where, "more than one output member that is not in/out")
    if plain and outputs[0] is not plain[0]:
        fail(c.where, "the returned output member must come first")
    c.result = plain[0] if plain else None
    if c.returns is not None:
        if c.result is None or c.returns not in SCALARS or \
                SCALARS[c.returns][0] < c.result.size:
            fail(c.where, "'returns' must name a type at least as wide as the first output")
    if c.variant is not None:
        v = c.variant
        if v.get("kind") != "levelCheckedReset" or c.group != "dravk" or c.name != "reset":
            fail(c.where, "unknown variant")
        else:
            level = inputs.get(v.get("levelMember"))
            params = inputs.get(v.get("parametersMember"))
            if level is None or level.type != "u32" or params is None or params.type != "u64":
                fail(c.where, "the reset variant needs a u32 level and a u64 address member")
            if [m.name for m in arguments] != [v.get("levelMember"), v.get("parametersMember")]:
                fail(c.where, "the reset variant passes exactly the level and the address")
            if v.get("highestLevel") != 15 or v.get("operation") != "reset":
                fail(c.where, "the reset variant checks against level 15 and calls reset")
            if len(c.output) != 1:
                fail(c.where, "the reset call returns only its status")
        if c.unsupported:
            fail(c.where, "an unsupported call has no variant")
    for check in c.before_gate:
        if not isinstance(check, dict) or not isinstance(check.get("check"), str) \
                or not isinstance(check.get("status"), int):
            fail(c.where, "beforeGate entries are {check, status}")


def cross_check(main, cooling):
    by_name = {(c.group, c.name): c for c in main["calls"]}
    for c in cooling["calls"]:
        m = by_name.get((c.group, c.name))
        if m is None:
            fail(c.where, "the main interface has no call %s_%s" % (c.group, c.name))
            continue
        same = (m.code == c.code and m.in_size == c.in_size and m.out_size == c.out_size
                and m.level == c.level and m.unsupported == c.unsupported
                and len(m.input) == len(c.input) and len(m.output) == len(c.output)
                and all(a.same_layout(b) for a, b in zip(m.input, c.input))
                and all(a.same_layout(b) for a, b in zip(m.output, c.output)))
        if not same:
            fail(c.where, "differs from the main interface's call of the same name")
    if len(cooling["calls"]) != len([c for c in main["calls"] if c.group == "pxiCooling"]):
        fail(cooling["where"], "the main interface's cooling group holds other calls")


# ---------------------------------------------------------------------------------------
# Generation


def full_name(c):
    return "%s_%s" % (c.group, c.name)


def operation_name(c):
    if c.variant is not None:
        return c.variant["operation"]
    return full_name(c)


def result_type(c):
    if c.result is None:
        return "void"
    if c.returns is not None:
        return SCALARS[c.returns][3]
    return c.result.argtype


def operation_parameters(c):
    outputs = {m.name: m for m in c.output[:-1] if "inout" in m.flags}
    params = [EVENT]
    args = ["eventDescriptor"]
    for m in c.input[:-1]:
        if m.name in outputs:
            params.append("%s* %s" % (m.argtype, m.name))
        else:
            params.append("%s %s" % (m.argtype, m.name))
        args.append(m.name)
    params.append(STATUS)
    args.append("status")
    return "(" + ", ".join(params) + ")", "(" + ", ".join(args) + ")"


def operation_calls(interface):
    """The board-device operations an interface calls, in table order, once each."""
    seen = set()
    result = []
    for c in interface["calls"]:
        if c.unsupported or c.variant is not None:
            continue
        if full_name(c) in seen:
            continue
        seen.add(full_name(c))
        result.append(c)
    return result


HEADER_NOTE = ("// Generated by tools/callgen/callgen.py from source/qv5917_driver/callInterfaces/%s."
               " Do not edit.\n")


def describe_member(m):
    text = "+%d %s %s" % (m.offset, m.type, m.name)
    if m.flags:
        text += " (" + ", ".join({"notread": "not read", "inout": "in/out"}.get(f, f)
                                 for f in m.flags) + ")"
    if m.note:
        text += ": " + m.note
    return text


def gen_blocks(main):
    out = []
    w = out.append
    w(HEADER_NOTE % "qv5917.json and pxiCooling.json")
    w("//\n// The input and output block of every call of the board's call interfaces, the call\n"
      "// codes and the status constants of the decoders. Blocks are little-endian records with\n"
      "// natural alignment; bytes between members are padding (never read in an input block,\n"
      "// zero in an output block).\n")
    w("#pragma once\n\n#include <stddef.h>\n#include <stdint.h>\n\n")
    w("namespace qv5917_driver\n{\nnamespace calls\n{\n\n")
    w("// Status of the calls the board does not support.\n")
    w("constexpr int64_t kStatusNotSupportedByBoard = %d;\n" % main["unsupportedStatus"])
    w("// The highest setup level a reset call may name.\n")
    w("constexpr uint32_t kHighestResetLevel = 15;\n\n")
    for c in main["calls"]:
        name = full_name(c)
        w("// %s %s: code 0x%08X, in %d bytes, out %d bytes.\n"
          % (c.group, c.name, c.code, c.in_size, c.out_size))
        w("constexpr uint32_t kCode_%s = 0x%08Xu;\n" % (name, c.code))
        for suffix, members, size, padding in (("In", c.input, c.in_size, c.input_padding),
                                               ("Out", c.output, c.out_size, c.output_padding)):
            struct = "%s_%s" % (name, suffix)
            w("struct %s\n{\n" % struct)
            for m in members:
                comment = describe_member(m)
                if m.array is not None:
                    w("   alignas(%d) uint8_t %s[%d];  // %s\n" % (m.alignment, m.name, m.array,
                                                             comment))
                else:
                    w("   %s %s;  // %s\n" % (m.ctype, m.name, comment))
            w("};\n")
            w("static_assert(sizeof(%s) == %d, \"%s is %d bytes\");\n" % (struct, size, struct, size))
            for m in members:
                w("static_assert(offsetof(%s, %s) == %d, \"%s.%s at +%d\");\n"
                  % (struct, m.name, m.offset, struct, m.name, m.offset))
            if padding:
                w("// padding of %s: %s\n" % (struct, ", ".join("+%d (%d)" % p for p in padding)))
        w("\n")
    w("}  // namespace calls\n}  // namespace qv5917_driver\n")
    return "".join(out)


def gen_operations(main, cooling):
    out = []
    w = out.append
    w(HEADER_NOTE % "qv5917.json and pxiCooling.json")
    w("//\n// The board-device operations that the generated call interfaces call, with the exact\n"
      "// signature each must have. The board device declares them in its class body with\n"
      "//    QV5917_DEVICE_OPERATION_DECLARATIONS\n"
      "// Each list entry is X(returnType, name, (parameters), (arguments)). The decoders check\n"
      "// at compile time that their device type has every operation they call with exactly\n"
      "// this signature (checkDeviceOperations_qv5917 / _pxiCooling), so the device and the\n"
      "// interfaces cannot drift apart.\n//\n")
    w("// Operations, their IO-gate level and the checks they make before the gate:\n")
    for c in operation_calls(main):
        w("//    %-58s level %2d" % (operation_name(c), c.level))
        if c.before_gate:
            w("; before the gate: %s" % "; ".join(
                "%s -> %d" % (b["check"], b["status"]) for b in c.before_gate))
        w("\n")
    w("// Also called: the device template's reset, by the reset call after its level check\n"
      "// (level above %d -> -52005), with the template's own level-0 gate.\n"
      % 15)
    w("// Not called (answered by the decoder with %d): %s.\n"
      % (main["unsupportedStatus"],
         ", ".join(full_name(c) for c in main["calls"] if c.unsupported)))
    w("#pragma once\n\n#include <stdint.h>\n\n")
    w("#include <qvbral/protons/driver/tEventDescriptor.h>\n")
    w("#include <qvbral/quarks/status/status.h>\n\n")

    def x_list(macro, calls):
        w("#define %s(X) \\\n" % macro)
        lines = []
        for c in calls:
            params, args = operation_parameters(c)
            lines.append("   X(%s, %s, %s, %s)" % (result_type(c), operation_name(c), params, args))
        w(" \\\n".join(lines))
        w("\n\n")

    x_list("QV5917_DEVICE_OPERATIONS", operation_calls(main))
    x_list("QV5917_PXICOOLING_DEVICE_OPERATIONS", operation_calls(cooling))
    w("#define QV5917_DECLARE_DEVICE_OPERATION(returnType, name, parameters, arguments) \\\n"
      "   returnType name parameters;\n")
    w("#define QV5917_DEVICE_OPERATION_DECLARATIONS \\\n"
      "   QV5917_DEVICE_OPERATIONS(QV5917_DECLARE_DEVICE_OPERATION)\n\n")
    w("namespace qv5917_driver\n{\n\n")
    for label, interface, with_reset in (("qv5917", main, True), ("pxiCooling", cooling, False)):
        w("// True when Device has every operation the %s interface calls, with exactly its\n"
          "// signature (inherited operations count); anything else does not compile.\n" % label)
        w("template <class Device>\nconstexpr bool checkDeviceOperations_%s()\n{\n" % label)
        for c in operation_calls(interface):
            params, _ = operation_parameters(c)
            w("   {\n      [[maybe_unused]] %s (Device::*operation)%s =\n         &Device::%s;\n   }\n"
              % (result_type(c), params, operation_name(c)))
        if with_reset:
            r, n, p = RESET_SIGNATURE
            w("   {\n      [[maybe_unused]] %s (Device::*operation)%s =\n         &Device::%s;\n   }\n"
              % (r, p, n))
        w("   return true;\n}\n\n")
    w("}  // namespace qv5917_driver\n")
    return "".join(out)


def gen_interface(interface, description_file):
    cls = interface["class"]
    label = interface["interface"]
    out = []
    w = out.append
    w(HEADER_NOTE % description_file)
    w("//\n// %s<Device, Session>: the device interface \"%s\". decodeIOControl\n"
      "// matches the whole 32-bit code and runs that call's unmarshaller; any other code goes to\n"
      "// the base, which hands it to the device's deviceIOControl (-52002 on this board).\n//\n"
      % (cls, interface["registeredName"]))
    w("// Every unmarshaller, in this order: the input size and then the output size must be the\n"
      "// block's (else -52005 on the call-level status, 0 bytes, nothing read or written); the\n"
      "// input block is copied in (a failed copy sets the translated kernel-layer code, 0\n"
      "// bytes); the output block is zeroed; a fresh per-call status is seeded with the\n"
      "// caller's status member; the device operation runs; its result and the per-call status\n"
      "// (truncated to 32 bits) go into the output block, which is copied out; the output size\n"
      "// is returned. The call-level status reports only the transport; the per-call status\n"
      "// travels in the last word of the output block.\n")
    w("#pragma once\n\n#include <stddef.h>\n#include <stdint.h>\n\n")
    w("#include <qvbral/protons/driver/tDeviceInterface.h>\n")
    w("#include <qvbral/protons/memory/tUserBuffer.h>\n")
    w("#include <qvbral/quarks/status/status.h>\n")
    w("#include <qvoxm/heap.h>\n#include <qvoxm/usermem.h>\n")
    w("#include <qvsdbg/qvsdbg.h>\n\n")
    w("#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>\n")
    w("#include <qv5917_driver/qvbralcodegen/qv5917DeviceOperations.h>\n\n")
    w("namespace qv5917_driver\n{\n\n")
    w("template <class Device, class Session>\nclass %s : public nQVBRAL000::tDeviceInterface\n{\n"
      % cls)
    w("public:\n")
    w("   typedef Device tDeviceType;\n   typedef Session tSessionType;\n\n")
    w("   // The name under which the interface is registered with the kernel layer.\n")
    w("   static constexpr const char* kInterfaceName = \"%s\";\n" % interface["registeredName"])
    w("   // The source file named in the status records the interface fills.\n")
    w("   static constexpr const char* kSourceFile = \"%s\";\n\n" % interface["statusFile"])
    w("   %s(Device* device, const char* name) : nQVBRAL000::tDeviceInterface(device, name) {}\n"
      % cls)
    w("   ~%s() override {}\n\n" % cls)
    w("   uint64_t decodeIOControl(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t code,\n"
      "                            uint64_t inAddress, uint64_t inSize, uint64_t outAddress,\n"
      "                            uint64_t outSize, nQVBRALS100::tStatus& status) override\n   {\n")
    w("      static_assert(checkDeviceOperations_%s<Device>(),\n"
      "                    \"the device lacks an operation of the call interface\");\n" % label)
    w("      switch (code)\n      {\n")
    for c in interface["calls"]:
        w("         case calls::kCode_%s:\n            return unmarshall_%s(eventDescriptor, inAddress, "
          "inSize, outAddress, outSize,\n%sstatus);\n"
          % (full_name(c), full_name(c), " " * 42))
    w("         default:\n            return nQVBRAL000::tDeviceInterface::decodeIOControl(\n"
      "               eventDescriptor, code, inAddress, inSize, outAddress, outSize, status);\n")
    w("      }\n   }\n\n")
    w("   // ---- unmarshallers ----\n\n")
    for c in interface["calls"]:
        gen_unmarshaller(w, c)
    w("private:\n")
    w("   Device& device() const { return *static_cast<Device*>(this->getDevice()); }\n\n")
    w("   static void refuse(nQVBRALS100::tStatus& status, uint64_t line)\n   {\n"
      "      status.setCode(nQVBRALS100::kStatusInvalidParameter, QVSDBG_COMPONENT_NAME, kSourceFile,\n"
      "                     line);\n   }\n\n")
    w("   %s(const %s&) = delete;\n   %s& operator=(const %s&) = delete;\n" % (cls, cls, cls, cls))
    w("};\n\n}  // namespace qv5917_driver\n")
    return "".join(out)


def gen_unmarshaller(w, c):
    name = full_name(c)
    tin = "calls::%s_In" % name
    tout = "calls::%s_Out" % name
    w("   // %s %s (0x%08X): in %d bytes, out %d bytes" % (c.group, c.name, c.code, c.in_size,
                                                        c.out_size))
    if c.unsupported:
        w("; not supported on this board")
    elif c.variant is not None:
        w("; the device template's reset")
    else:
        w("; level %d" % c.level)
    w(".\n")
    w("   uint64_t unmarshall_%s(const nQVBRAL000::tEventDescriptor& eventDescriptor,\n"
      "      uint64_t inAddress, uint64_t inSize, uint64_t outAddress, uint64_t outSize,\n"
      "      nQVBRALS100::tStatus& status)\n   {\n" % name)
    w("      if (inSize != sizeof(%s))\n      {\n         refuse(status, __LINE__);\n"
      "         return 0;\n      }\n" % tin)
    w("      if (outSize != sizeof(%s))\n      {\n         refuse(status, __LINE__);\n"
      "         return 0;\n      }\n" % tout)
    w("      %s in;\n" % tin)
    w("      const int32_t copyResult =\n"
      "         nQVOXM100_replicateInboundIOControlBuffer(&in, inAddress, sizeof(in));\n")
    w("      if (copyResult < 0)\n      {\n"
      "         nQVBRAL200_translateOXMStatus(copyResult, &status, kSourceFile, __LINE__);\n"
      "         return 0;\n      }\n")
    w("      %s out;\n" % tout)
    w("      nQVOXM240_memSet(&out, 0, sizeof(out));\n")
    w("      nQVBRALS100::tStatus callStatus;\n")
    w("      callStatus.setCode(static_cast<int64_t>(in.status), QVSDBG_COMPONENT_NAME, kSourceFile,\n"
      "                         __LINE__);\n")
    if c.unsupported:
        w("      // The input members are not read; the outputs stay zero.\n")
        w("      callStatus.setCode(calls::kStatusNotSupportedByBoard, QVSDBG_COMPONENT_NAME,\n"
          "                         kSourceFile, __LINE__);\n")
    elif c.variant is not None:
        v = c.variant
        w("      if (in.%s > calls::kHighestResetLevel)\n      {\n" % v["levelMember"])
        w("         refuse(callStatus, __LINE__);\n      }\n      else\n      {\n")
        w("         device().%s(eventDescriptor, in.%s,\n"
          "                        reinterpret_cast<void*>(static_cast<uintptr_t>(in.%s)),\n"
          "                        callStatus);\n      }\n"
          % (v["operation"], v["levelMember"], v["parametersMember"]))
    else:
        inouts = {m.name for m in c.output[:-1] if "inout" in m.flags}
        for m in c.output[:-1]:
            if "inout" in m.flags:
                w("      out.%s = in.%s;\n" % (m.name, m.name))
        args = ["eventDescriptor"]
        for m in c.input[:-1]:
            args.append(("&out.%s" if m.name in inouts else "in.%s") % m.name)
        args.append("callStatus")
        call = "device().%s(%s)" % (operation_name(c), ", ".join(args))
        if len(call) > 60:
            call = "device().%s(\n            %s)" % (operation_name(c),
                                                ",\n            ".join(args))
        if c.result is None:
            w("      %s;\n" % call)
        elif c.result.type == "bool":
            w("      out.%s = %s ? 1 : 0;\n" % (c.result.name, call))
        elif c.returns is not None:
            w("      out.%s = static_cast<%s>(%s);\n" % (c.result.name, c.result.ctype, call))
        else:
            w("      out.%s = %s;\n" % (c.result.name, call))
    w("      out.status = static_cast<int32_t>(callStatus.getCode());\n")
    w("      nQVBRAL200_copyIoctlOutBufferForCodegen(outAddress, &out, sizeof(out), &status);\n")
    w("      return sizeof(out);\n   }\n\n")


def member_flags(m, c, output):
    flags = []
    if "ignored" in m.flags:
        flags.append("kMemberIgnored")
    if "notread" in m.flags:
        flags.append("kMemberNotRead")
    if "inout" in m.flags:
        flags.append("kMemberInOut")
    if output and c.result is m:
        flags.append("kMemberResult")
    if m.name == "status" and m is (c.output[-1] if output else c.input[-1]):
        flags.append("kMemberStatus")
    if m.type == "bool":
        flags.append("kMemberBool")
    return " | ".join(flags) if flags else "0"


def gen_table_header(main, cooling):
    out = []
    w = out.append
    w(HEADER_NOTE % "qv5917.json and pxiCooling.json")
    w("//\n// A table of every call of the two call interfaces, in description order: code, group,\n"
      "// call, the device operation it reaches (null when none), block sizes, the IO-gate level\n"
      "// (kNoGate when the call enters none), whether the board supports it, and the members of\n"
      "// both blocks.\n")
    w("#pragma once\n\n#include <stdint.h>\n\n")
    w("namespace qv5917_driver\n{\nnamespace calls\n{\n\n")
    w("enum : uint32_t\n{\n   kMemberIgnored = 1,   // passed to the operation, which does not use it\n"
      "   kMemberNotRead = 2,   // not taken from the block: the call has no operation\n"
      "   kMemberInOut = 4,     // output member filled from the input member of the same name\n"
      "   kMemberResult = 8,    // output member holding the operation's result\n"
      "   kMemberStatus = 16,   // the status word closing the block\n"
      "   kMemberBool = 32,     // a byte holding 0 or 1\n};\n\n")
    w("constexpr int32_t kNoGate = -1;\n\n")
    w("struct CallMember\n{\n   const char* name;\n   uint32_t offset;\n   uint32_t size;\n"
      "   uint32_t flags;\n};\n\n")
    w("struct CallDescription\n{\n   uint32_t code;\n   const char* group;\n   const char* name;\n"
      "   const char* operation;\n   uint32_t inSize;\n   uint32_t outSize;\n   int32_t level;\n"
      "   bool unsupported;\n   const CallMember* input;\n   uint32_t inputCount;\n"
      "   const CallMember* output;\n   uint32_t outputCount;\n};\n\n")
    w("constexpr uint32_t kCallCount_qv5917 = %d;\n" % len(main["calls"]))
    w("extern const CallDescription kCalls_qv5917[kCallCount_qv5917];\n")
    w("constexpr uint32_t kCallCount_pxiCooling = %d;\n" % len(cooling["calls"]))
    w("extern const CallDescription kCalls_pxiCooling[kCallCount_pxiCooling];\n\n")
    w("}  // namespace calls\n}  // namespace qv5917_driver\n")
    return "".join(out)


def gen_table_source(main, cooling):
    out = []
    w = out.append
    w(HEADER_NOTE % "qv5917.json and pxiCooling.json")
    w("#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>\n\n")
    w("// The decoders are templates over the device; including them here compiles what does not\n"
      "// depend on the device type with the driver library.\n")
    w("#include <qv5917_driver/qvbralcodegen/tInterface_pxiCooling.h>\n")
    w("#include <qv5917_driver/qvbralcodegen/tInterface_qv5917.h>\n\n")
    w("namespace qv5917_driver\n{\nnamespace calls\n{\nnamespace\n{\n\n")
    for label, interface in (("qv5917", main), ("pxiCooling", cooling)):
        for c in interface["calls"]:
            for suffix, members, output in (("In", c.input, False), ("Out", c.output, True)):
                w("const CallMember k%s_%s_%s[] = {\n" % (label, full_name(c), suffix))
                for m in members:
                    w("   {\"%s\", %d, %d, %s},\n" % (m.name, m.offset, m.size,
                                                     member_flags(m, c, output)))
                w("};\n")
    w("\n}  // namespace\n\n")
    for label, interface in (("qv5917", main), ("pxiCooling", cooling)):
        w("const CallDescription kCalls_%s[kCallCount_%s] = {\n" % (label, label))
        for c in interface["calls"]:
            if c.unsupported:
                operation = "nullptr"
            else:
                operation = "\"%s\"" % operation_name(c)
            level = "kNoGate" if c.level is None else str(c.level)
            w("   {0x%08Xu, \"%s\", \"%s\", %s, %d, %d, %s, %s, k%s_%s_In, %d, k%s_%s_Out, %d},\n"
              % (c.code, c.group, c.name, operation, c.in_size, c.out_size, level,
                 "true" if c.unsupported else "false", label, full_name(c), len(c.input),
                 label, full_name(c), len(c.output)))
        w("};\n\n")
    w("}  // namespace calls\n}  // namespace qv5917_driver\n")
    return "".join(out)


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--main", required=True)
    parser.add_argument("--cooling", required=True)
    parser.add_argument("--out-dir")
    parser.add_argument("--check-only", action="store_true",
                        help="check the descriptions and write nothing")
    a = parser.parse_args()
    main_interface = load_interface(a.main)
    cooling = load_interface(a.cooling)
    stop_on_errors()
    if "unsupportedCalls" not in main_interface or "unsupportedStatus" not in main_interface:
        fail(main_interface["where"], "the main interface lists its unsupported calls and status")
    cross_check(main_interface, cooling)
    stop_on_errors()
    if a.check_only:
        return
    if not a.out_dir:
        parser.error("--out-dir is needed unless --check-only is given")
    os.makedirs(a.out_dir, exist_ok=True)
    files = {
        "qv5917CallBlocks.h": gen_blocks(main_interface),
        "qv5917DeviceOperations.h": gen_operations(main_interface, cooling),
        "tInterface_qv5917.h": gen_interface(main_interface, "qv5917.json"),
        "tInterface_pxiCooling.h": gen_interface(cooling, "pxiCooling.json"),
        "qv5917CallTable.h": gen_table_header(main_interface, cooling),
        "qv5917CallTable.cpp": gen_table_source(main_interface, cooling),
    }
    for name, text in files.items():
        write(os.path.join(a.out_dir, name), text)


if __name__ == "__main__":
    main()
