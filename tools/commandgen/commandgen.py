#!/usr/bin/env python3
"""Command-word generator.

Reads the command-kind description (.cmdtable: one row per kind with its opcode, default word
and settable fields) and writes one header with an encoder class per kind. Every class stores
its default word; per settable field a setter (which masks the value to the field, replaces
exactly the field's bits and returns the command, so setters chain) and a getter. The 16-bit
register-address setter also asserts that the value fits. The generator checks the
description: a known field name, fields that do not overlap, a default word whose bits 58-63
are the stated opcode, and unique kind names; a fault stops the build with the file and line.

Usage: commandgen.py --input CommandKinds.cmdtable --header OUT.h
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gencommon"))

from genfiles import write_if_changed  # noqa: E402

OPCODE_LOW, OPCODE_WIDTH = 58, 6
REG_ADDRESS = ("regAddress", 32, 16)
# The fields of a command word that a kind may make settable: (low bit, width).
KNOWN_FIELDS = {"55-57": (55, 3), "52-54": (52, 3), "48-51": (48, 4), "44-47": (44, 4),
                "40-43": (40, 4), "36-39": (36, 4), "32-35": (32, 4), "0-31": (0, 32),
                "regAddress": (32, 16)}


class DescriptionError(Exception):
    pass


def read_description(path):
    header, kinds, section = None, [], None
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].strip()
            where = "%s:%d" % (path, number)
            if not line:
                continue
            if line.startswith("["):
                section = line
                continue
            if section is None:
                match = re.match(r"header\s*=\s*(\S+)$", line)
                if not match:
                    raise DescriptionError("%s: expected 'header = ...'" % where)
                header = match.group(1)
                continue
            cells = [c.strip() for c in line.split("|")]
            if cells[0] == "kind":
                continue
            if len(cells) != 4:
                raise DescriptionError("%s: a row has four cells" % where)
            kinds.append(parse_kind(cells, where))
    if header is None or not kinds:
        raise DescriptionError("%s: no header line or no kinds" % path)
    names = [k["name"] for k in kinds]
    if len(set(names)) != len(names):
        raise DescriptionError("%s: a kind is named twice" % path)
    return header, kinds


def parse_kind(cells, where):
    name, opcode, default, fields = cells
    if not re.match(r"^[A-Z][A-Za-z0-9]*Command$", name):
        raise DescriptionError("%s: bad kind name %r" % (where, name))
    opcode, default = int(opcode, 0), int(default, 16)
    if default >> 64 or (default >> OPCODE_LOW) != opcode:
        raise DescriptionError("%s: the default word of %s does not carry opcode %d"
                               % (where, name, opcode))
    parsed, used = [], 0
    for field in [f.strip() for f in fields.split(",") if f.strip()]:
        if field not in KNOWN_FIELDS:
            raise DescriptionError("%s: unknown field %r" % (where, field))
        low, width = KNOWN_FIELDS[field]
        mask = ((1 << width) - 1) << low
        if used & mask:
            raise DescriptionError("%s: field %s of %s overlaps another" % (where, field, name))
        used |= mask
        parsed.append((field, low, width))
    return {"name": name, "opcode": opcode, "default": default, "fields": parsed}


def accessor(field):
    if field == "regAddress":
        return "RegAddress"
    low, high = field.split("-")
    return "Bits%sTo%s" % (low, high)


def class_text(kind):
    name = kind["name"]
    lines = [
        "class %s" % name,
        "{",
        "public:",
        "   static constexpr Command kDefaultWord = 0x%016XULL;" % kind["default"],
        "   static constexpr uint32_t kOpcode = %d;" % kind["opcode"],
        "",
        "   constexpr %s() : word(kDefaultWord) {}" % name,
        "   [[nodiscard]] constexpr Command raw() const { return word; }",
    ]
    for field, low, width in kind["fields"]:
        acc = accessor(field)
        value_type = "uint32_t" if width == 32 else "uint64_t"
        lines.append("")
        if field == "regAddress":
            lines += [
                "   constexpr %s& set%s(uint64_t value)" % (name, acc),
                "   {",
                "      QVSDBG_ASSERT_MSG(value <= 65535,",
                "                        \" The given value is too large for field 'regAddress' of \"",
                "                        \"command '%s'\");" % name,
                "      word = commandfield::replace<%d, %d>(word, value);" % (low, width),
                "      return *this;",
                "   }",
            ]
        else:
            lines += [
                "   constexpr %s& set%s(uint64_t value)" % (name, acc),
                "   {",
                "      word = commandfield::replace<%d, %d>(word, value);" % (low, width),
                "      return *this;",
                "   }",
            ]
        lines.append("   [[nodiscard]] constexpr %s get%s() const" % (value_type, acc))
        lines.append("   {")
        lines.append("      return static_cast<%s>(commandfield::extract<%d, %d>(word));"
                     % (value_type, low, width))
        lines.append("   }")
    lines += ["", "private:", "   Command word;", "};", ""]
    return "\n".join(lines)


def header_text(path, kinds):
    out = [
        "// Generated by tools/commandgen from %s. Do not edit." % os.path.basename(path),
        "//",
        "// The sequence engine's command kinds: each class holds one command word, built from the",
        "// kind's default word; its setters mask the value to the field, replace exactly the",
        "// field's bits and return the command (so they chain); its getters extract the field.",
        "#pragma once",
        "",
        "#include <stdint.h>",
        "",
        "#include <qvsdbg/qvsdbg.h>",
        "",
        "#include <brenicTools/SubroutineTypes.h>",
        "",
        "namespace brenictools",
        "{",
        "",
        "namespace commandfield",
        "{",
        "",
        "template <unsigned Low, unsigned Width>",
        "constexpr uint64_t kMask = ((Width == 64 ? ~0ULL : ((1ULL << Width) - 1)) << Low);",
        "",
        "// The word with the field's bits replaced by the value's low Width bits.",
        "template <unsigned Low, unsigned Width>",
        "constexpr Command replace(Command word, uint64_t value)",
        "{",
        "   return (word & ~kMask<Low, Width>) | ((value << Low) & kMask<Low, Width>);",
        "}",
        "",
        "template <unsigned Low, unsigned Width>",
        "constexpr uint64_t extract(Command word)",
        "{",
        "   return (word & kMask<Low, Width>) >> Low;",
        "}",
        "",
        "}  // namespace commandfield",
        "",
        "// The opcode of a command word (bits 58-63).",
        "constexpr uint32_t opcodeOf(Command word)",
        "{",
        "   return static_cast<uint32_t>(commandfield::extract<%d, %d>(word));"
        % (OPCODE_LOW, OPCODE_WIDTH),
        "}",
        "",
        "constexpr uint32_t kCommandKindCount = %d;" % len(kinds),
        "",
    ]
    for kind in kinds:
        out.append(class_text(kind))
    out += ["}  // namespace brenictools", ""]
    return "\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description="Generate the command-word encoders.")
    parser.add_argument("--input", required=True)
    parser.add_argument("--header", required=True)
    args = parser.parse_args(argv)
    try:
        _, kinds = read_description(args.input)
    except DescriptionError as error:
        print("commandgen: error: %s" % error, file=sys.stderr)
        return 1
    write_if_changed(args.header, header_text(args.input, kinds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
