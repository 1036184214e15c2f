"""Reading a call description: members, blocks, calls and the interface around them.

Every transcribed value is read here and recomputed where it can be (offsets, padding, block
sizes, codes); disagreements are collected with fail() and reported together.
"""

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
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
MEMBER = re.compile(
    r"^\+(?P<offset>\d+) (?P<type>[a-z0-9@]+) (?P<name>[A-Za-z_][A-Za-z0-9_]*)"
    r"(?P<flags>(?: (?:ignored|notread|inout))*)(?: -- (?P<note>.+))?$")
BYTES = re.compile(r"^bytes(?P<size>\d+)@(?P<align>1|2|4|8)$")
HEX = re.compile(r"^0x[0-9A-Fa-f]+$")
NUMBERS = re.compile(r"^(0x[0-9A-Fa-f]{2})(?:-(0x[0-9A-Fa-f]{2}))?$")
INTERFACE_KEYS = ("interface", "class", "registeredName", "statusFile", "sizeField", "callCount",
                  "maxInputBlock", "maxOutputBlock", "groups")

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
        m = NUMBERS.match(part.strip())
        if not m:
            fail(where, "cannot read %r in numbersUsed" % part.strip())
            continue
        first = int(m.group(1), 16)
        last = int(m.group(2), 16) if m.group(2) else first
        if last < first:
            fail(where, "range %r runs backwards" % part.strip())
        numbers.update(range(first, last + 1))
    return numbers


def align_up(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Member:
    def __init__(self, offset, type_name, name, flags, note):
        self.offset = offset
        self.type = type_name
        self.name = name
        self.flags = flags
        self.note = note
        self.array = None  # byte count of an opaque member
        if type_name in SCALARS:
            self.size, self.alignment, self.ctype, self.argtype = SCALARS[type_name]
        else:
            b = BYTES.match(type_name)
            self.size, self.alignment = int(b.group("size")), int(b.group("align"))
            self.ctype, self.argtype, self.array = "uint8_t", None, self.size

    def same_layout(self, other):
        return (self.offset, self.type, self.name, self.flags) == (
            other.offset, other.type, other.name, other.flags)


def read_member(text, where):
    m = MEMBER.match(text) if isinstance(text, str) else None
    if not m:
        fail(where, "cannot read member %r" % (text,))
        return None
    type_name = m.group("type")
    if type_name not in SCALARS and not BYTES.match(type_name):
        fail(where, "member %r has unknown type %r" % (m.group("name"), type_name))
        return None
    return Member(int(m.group("offset")), type_name, m.group("name"), m.group("flags").split(),
                  m.group("note"))


def padding_of(members, size):
    """The padding ranges (offset, length) between and after the members."""
    padding = []
    position = 0
    for member in members:
        start = align_up(position, member.alignment)
        if start > position:
            padding.append((position, start - position))
        position = start + member.size
    if size > position:
        padding.append((position, size - position))
    return padding


def check_status_last(members, where):
    last = members[-1]
    if last.name != "status" or last.type != "i32" or last.flags:
        fail(where, "the block does not end with 'i32 status'")
    for member in members[:-1]:
        if member.name == "status":
            fail(where, "only the last member may be the status")


def parse_block(texts, transcribed_size, where, limit):
    """Parses a block's members, recomputes offsets, padding and size."""
    if not isinstance(texts, list) or not texts:
        fail(where, "the block has no members")
        return [], []
    members = [m for m in (read_member(t, where) for t in texts) if m is not None]
    end = 0
    widest = 1
    for member in members:
        expected = align_up(end, member.alignment)
        if member.offset != expected:
            fail(where, "member %s is transcribed at +%d; its type places it at +%d"
                 % (member.name, member.offset, expected))
        end = expected + member.size
        widest = max(widest, member.alignment)
    if members:
        check_status_last(members, where)
    size = align_up(end, widest)
    if size != transcribed_size:
        fail(where, "block size is transcribed as %s; its members make %d"
             % (transcribed_size, size))
    if size > limit:
        fail(where, "block of %d bytes is larger than %d" % (size, limit))
    names = [m.name for m in members]
    if len(set(names)) != len(names):
        fail(where, "member names repeat")
    return members, padding_of(members, size)


class Call:
    """One call: its code, blocks, gate level and what its operation does."""

    def full_name(self):
        return "%s_%s" % (self.group, self.name)


def read_code(c, entry, gtype, size_field):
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


def read_level(c, entry, group, gate_levels):
    c.unsupported = bool(entry.get("unsupported", False))
    c.level = entry.get("level", group.get("level"))
    if c.unsupported:
        if "level" in entry and entry["level"] is not None:
            fail(c.where, "an unsupported call enters no gate")
        c.level = None
    elif c.level not in gate_levels:
        fail(c.where, "gate level %r is not one of %s" % (c.level, sorted(gate_levels)))


def read_forward(own, of_group, where):
    """The forward of a call: its group's, with the call's own keys added (false: none)."""
    if own is False:
        return None
    if own is not None and not isinstance(own, dict):
        fail(where, "a call's forward is an object or false")
        return None
    if of_group is None and own is None:
        return None
    forward = dict(of_group or {})
    forward.update(own or {})
    return forward


def read_call(entry, group, gname, gtype, d, gate_levels):
    c = Call()
    c.group = gname
    c.type = gtype
    c.name = entry.get("name", "")
    c.where = "%s %s_%s" % (d["where"], gname, c.name)
    if not IDENTIFIER.match(c.name):
        fail(c.where, "bad call name")
    read_code(c, entry, gtype, d["sizeFieldValue"])
    read_level(c, entry, group, gate_levels)
    c.before_gate = entry.get("beforeGate", [])
    c.variant = entry.get("variant")
    c.refused_result = entry.get("refusedResult", 0)
    c.checks = entry.get("checks", [])
    c.forward = read_forward(entry.get("forward"), group.get("forward"), c.where)
    c.input, c.input_padding = parse_block(entry.get("input"), entry.get("in"),
                                           c.where + " input", d["maxInputBlock"])
    c.output, c.output_padding = parse_block(entry.get("output"), entry.get("out"),
                                             c.where + " output", d["maxOutputBlock"])
    c.in_size = entry.get("in")
    c.out_size = entry.get("out")
    c.returns = entry.get("returns")
    return c


def read_group(group, d, gate_levels, seen_codes, seen_numbers):
    gname = group.get("name", "")
    gwhere = "%s group %s" % (d["where"], gname)
    if not IDENTIFIER.match(gname):
        fail(gwhere, "bad group name")
    gtype = parse_hex(group.get("type"), gwhere, "type", 0xFF)
    declared = parse_numbers(group.get("numbersUsed", ""), gwhere)
    call_list = group.get("callList", [])
    if group.get("calls") != len(call_list):
        fail(gwhere, "states %s calls; the list holds %d" % (group.get("calls"), len(call_list)))
    calls = []
    used = set()
    for entry in call_list:
        c = read_call(entry, group, gname, gtype, d, gate_levels)
        if c.number in used or (gtype, c.number) in seen_numbers:
            fail(c.where, "number 0x%02X of type 0x%02X is used twice" % (c.number, gtype))
        used.add(c.number)
        seen_numbers[(gtype, c.number)] = c
        if c.code in seen_codes:
            fail(c.where, "code 0x%08X is used twice" % c.code)
        seen_codes[c.code] = c
        calls.append(c)
    if used != declared:
        fail(gwhere, "numbersUsed names %s; the calls use %s"
             % (sorted(hex(n) for n in declared), sorted(hex(n) for n in used)))
    return calls


def read_json(path):
    with open(path, "r", encoding="utf-8") as f:
        try:
            return json.load(f)
        except json.JSONDecodeError as e:
            fail(path, "not valid JSON: %s" % e)
            stop_on_errors()


def gate_levels_of(device, where):
    """The gate levels a description may name: {number: name of the setup level}."""
    levels = {}
    for number, name in device.get("gateLevels", {}).items():
        if not number.isdigit() or not IDENTIFIER.match(name):
            fail(where, "gateLevels maps level numbers to setup-level names")
            continue
        levels[int(number)] = name
    if not levels:
        fail(where, "the device names no gate levels")
    return levels


def load_interface(path, gate_levels=None):
    """Reads one interface description. gate_levels: those of the main description (the
    cooling interface has none of its own)."""
    d = read_json(path)
    d["where"] = os.path.basename(path)
    for key in INTERFACE_KEYS:
        if key not in d:
            fail(d["where"], "missing %r" % key)
    stop_on_errors()
    if gate_levels is None:
        d["gateLevels"] = gate_levels_of(d.get("device", {}), d["where"])
    else:
        d["gateLevels"] = gate_levels
    d["sizeFieldValue"] = parse_hex(d["sizeField"], d["where"], "sizeField", 0x3FFF)
    calls = []
    seen_codes = {}
    seen_numbers = {}
    for group in d["groups"]:
        calls.extend(read_group(group, d, d["gateLevels"], seen_codes, seen_numbers))
    d["calls"] = calls
    return d
