#!/usr/bin/env python3
"""Calibration-load generator.

Reads the calibration loader's description (.calload: the steps that move calibration values
into the isolated FPGA and the noise waveform) and writes the loader's constant tables as one
C++ header. Every storage-map field a row reads is looked up in its storage-map description
(its offset is the field ID; the element must exist; a value field must be fixed point, a
limit 16-bit) and every register field a row writes in its register-map description (the
register of that type at that word must have a field at exactly those bits; its ID is taken
from there). The noise samples are computed here and compared with the samples the
description states. Any disagreement stops the generator with `file:line: message`.

Usage: calibgen.py --input LOAD.calload --header OUT.h
       calibgen.py --input LOAD.calload --check-only
"""

import argparse
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "storagemapgen"))
sys.path.insert(0, os.path.join(HERE, "..", "gencommon"))

from genfiles import write_if_changed  # noqa: E402
from smdescription import DescriptionError, Sections, fail, pack_version, parse_int  # noqa: E402

SOURCES = {"calibration": "kSourceCalibration", "lowcurrent": "kSourceLowCurrent",
           "openloop": "kSourceOpenLoop", "range": "kSourceRange", "slot": "kSourceSlot"}
MAP_SOURCES = ("calibration", "lowcurrent", "openloop")
CONVERSIONS = {"A": "kConversionA", "B": "kConversionB", "C": "kConversionC",
               "D": "kConversionD", "E": "kConversionE", "M": "kConversionM",
               "limit": "kConversionLimit", "none": "kConversionNone"}
TARGETS = {"state": "kTargetState", "channel": "kTargetChannel",
           "chargebalance": "kTargetChargeBalance", "slot": "kTargetSlot"}
RULES = {"-": "kRuleNone", "zero-at-lowest": "kRuleZeroAtLowest",
         "zero-before-openloop": "kRuleZeroBeforeOpenLoop"}
FIXED_POINT_CODE = 0
LIMIT_CODE = 6
MODULATORS = 4
NO_FIELD = 0xFFFFFFFF


class StorageMap:
    """The fields of one storage-map description: name -> (offset, type code, count)."""

    def __init__(self, path):
        sections = Sections(path)
        self.path = path
        self.fields = {}
        for line, row in sections.table("fields"):
            self.fields[row["field"].strip("`")] = (parse_int(path, line, row["offset"]),
                                                    parse_int(path, line, row["type"].split()[0]),
                                                    parse_int(path, line, row["count"]))


class RegisterMap:
    """The registers (type, word) and their fields (bits -> ID) of one register-map description."""

    def __init__(self, path):
        sections = Sections(path)
        self.path = path
        self.registers = {}
        for line, row in sections.table("registers"):
            offset = parse_int(path, line, row["offset"])
            self.registers[(row["type"], offset)] = row.get("inst", "")
        self.fields = {}
        for line, row in sections.table("fields"):
            bits = row["bits"].split("-")
            low, high = int(bits[0]), int(bits[-1])
            self.fields.setdefault(row["register"], []).append(
                (low, high, parse_int(path, line, row["id"])))

    def field_id(self, where, type_name, word, low, high):
        if (type_name, word) not in self.registers:
            fail(*where, f"{os.path.basename(self.path)} has no {type_name} at word {word:#x}")
        inst = self.registers[(type_name, word)]
        for name in (f"{type_name}@{word:#x}", f"{type_name}[{inst}]" if inst else None, type_name):
            if name is None or name not in self.fields:
                continue
            for field_low, field_high, ident in self.fields[name]:
                if (field_low, field_high) == (low, high):
                    return ident
            fail(*where, f"{type_name} at word {word:#x} has no field at bits {low}-{high}")
        fail(*where, f"{os.path.basename(self.path)}: no fields of {type_name} at word {word:#x}")


def parse_bits(where, text):
    m = re.fullmatch(r"(\d+)-(\d+)", text)
    if not m or int(m.group(1)) > int(m.group(2)) or int(m.group(2)) > 31:
        fail(*where, f"bits: expected lowest-highest within 0-31, not '{text}'")
    return int(m.group(1)), int(m.group(2))


def parse_span(where, text):
    if text == "-":
        return None
    m = re.fullmatch(r"(\d+)-(\d+)", text)
    if not m or int(m.group(1)) < 1 or int(m.group(1)) > int(m.group(2)):
        fail(*where, f"expected first-last (from 1), not '{text}'")
    return range(int(m.group(1)), int(m.group(2)) + 1)


class Generator:
    def __init__(self, path):
        self.path = path
        self.sections = Sections(path)
        base = os.path.normpath(os.path.join(HERE, "..", ".."))
        sources = self.sections.keys("sources")
        self.storage = {}
        self.regmaps = {}
        for name in MAP_SOURCES:
            self.storage[name] = StorageMap(os.path.join(base, self.need(sources, name)))
        for name in ("state", "channel"):
            self.regmaps[name] = RegisterMap(os.path.join(base, self.need(sources, name)))
        versions = self.sections.keys("versions")
        self.versions = {"openloop_zeros": pack_version(path, versions["openloop_zeros"][0],
                                                        self.need(versions, "openloop_zeros"))}
        self.read_accepted_range(os.path.join(base, self.need(sources, "set")))
        self.volts = {}
        for line, row in self.sections.table("volts"):
            self.volts[parse_int(path, line, row["range"])] = parse_int(path, line, row["volts"])
        self.rows = []
        self.groups = []
        self.slots = []
        self.build_steps()
        self.build_noise()

    def read_accepted_range(self, set_path):
        """The accepted calibration-map versions: those of the set's calibration-map checks,
        which must all be one range."""
        ranges = set()
        for line, row in Sections(set_path).table("checks"):
            if row["through"] == "calibration":
                ranges.add((pack_version(set_path, line, row["lowest"]),
                            pack_version(set_path, line, row["highest"])))
        if len(ranges) != 1:
            fail(set_path, 1, "the calibration maps' checks must give one accepted range")
        lowest, highest = ranges.pop()
        if lowest > highest:
            fail(set_path, 1, "lowest accepted calibration version above the highest")
        self.versions["lowest"], self.versions["highest"] = lowest, highest

    def need(self, keys, key):
        if key not in keys:
            fail(self.path, 1, f"missing key '{key}'")
        return keys[key][1]

    def source_field(self, where, source, name, element):
        fields = self.storage[source].fields
        if name not in fields:
            fail(*where, f"{source} map has no field '{name}'")
        offset, code, count = fields[name]
        if element >= count:
            fail(*where, f"{name} has {count} elements, element {element} asked")
        return offset, code

    def row_value(self, where, row, r):
        """(source, field, added field, added divisor, element, type code) of one row."""
        source = row["source"]
        if source not in SOURCES:
            fail(*where, f"unknown source '{source}'")
        if source == "range":
            return source, r, NO_FIELD, 0, 0, None
        if source == "slot":
            if row["field"] not in self.slots:
                fail(*where, f"slot '{row['field']}' is not filled by an earlier row")
            return source, self.slots.index(row["field"]), NO_FIELD, 0, 0, None
        element_text = row["element"]
        if element_text == "i":
            if r is None:
                fail(*where, "element i in a step without ranges")
            element = r - 1
        else:
            element = parse_int(self.path, where[1], element_text)
        m = re.fullmatch(r"(\w+)(?:\+(\w+)/(\d+))?", row["field"])
        if not m:
            fail(*where, f"field: expected name or a+b/n, not '{row['field']}'")
        field, code = self.source_field(where, source, m.group(1), element)
        added, added_divisor = NO_FIELD, 0
        if m.group(2):
            added, added_code = self.source_field(where, source, m.group(2), element)
            added_divisor = int(m.group(3))
            if added_code != code or not 1 < added_divisor < 256:
                fail(*where, "the added field must be of the same kind, divided by 2 to 255")
        return source, field, added, added_divisor, element, code

    def build_row(self, where, row, r):
        source, field, added, added_divisor, element, code = self.row_value(where, row, r)
        conversion = row["conversion"]
        if conversion not in CONVERSIONS:
            fail(*where, f"unknown conversion '{conversion}'")
        if code is not None:
            wanted = LIMIT_CODE if conversion == "limit" else FIXED_POINT_CODE
            if code != wanted or conversion == "none":
                fail(*where, f"conversion {conversion} does not fit a field of type code {code}")
        elif conversion not in ("none",):
            fail(*where, f"a {source} value is written as it stands (conversion none)")
        divisor = 0
        if row["divide"] == "volts":
            if r not in self.volts:
                fail(*where, f"no full-scale voltage for range {r}")
            divisor = self.volts[r]
            if code != FIXED_POINT_CODE:
                fail(*where, "only a fixed-point value is divided")
        elif row["divide"] != "-":
            fail(*where, f"divide: '-' or volts, not '{row['divide']}'")
        rule = row["rule"]
        if rule not in RULES:
            fail(*where, f"unknown rule '{rule}'")
        if rule == "zero-before-openloop" and source != "openloop":
            fail(*where, "zero-before-openloop applies to open-loop map fields")
        target = row["target"]
        if target not in TARGETS:
            fail(*where, f"unknown target '{target}'")
        if target == "slot":
            if row["register"] in self.slots:
                fail(*where, f"slot '{row['register']}' filled twice")
            self.slots.append(row["register"])
            ident = len(self.slots) - 1
        else:
            if target == "chargebalance" and (element >= MODULATORS or conversion != "M"):
                fail(*where, "a charge-balance row takes modulator 0-3 with conversion M")
            low, high = parse_bits(where, row["bits"])
            regmap = "channel" if target == "chargebalance" else target
            ident = self.regmaps[regmap].field_id(where, row["register"],
                                                  parse_int(self.path, where[1], row["word"]),
                                                  low, high)
        return dict(field=field, added=added, target=ident, element=element,
                    source=SOURCES[source], conversion=CONVERSIONS[conversion], divisor=divisor,
                    added_divisor=added_divisor, target_kind=TARGETS[target], rule=RULES[rule],
                    comment=f"{row['step']} r{r}" if r else row["step"], line=where[1])

    def build_steps(self):
        steps = []
        for line, row in self.sections.table("steps"):
            if not steps or steps[-1][0] != row["step"]:
                if any(s[0] == row["step"] for s in steps):
                    fail(self.path, line, f"step '{row['step']}' is not one run of rows")
                steps.append((row["step"], row["ranges"], []))
            elif steps[-1][1] != row["ranges"]:
                fail(self.path, line, "the rows of a step share their ranges")
            steps[-1][2].append((line, row))
        for name, ranges_text, rows in steps:
            where = (self.path, rows[0][0])
            ranges = parse_span(where, ranges_text)
            if ranges is None:
                for line, row in rows:
                    if row["only"] != "-":
                        fail(self.path, line, "only: a step without ranges")
                    self.add_group([self.build_row((self.path, line), row, None)])
                continue
            if rows[0][1]["source"] != "range":
                fail(*where, "a step with ranges writes the range index first")
            for r in ranges:
                group = []
                for line, row in rows:
                    only = parse_span((self.path, line), row["only"])
                    if only is not None and r not in only:
                        continue
                    group.append(self.build_row((self.path, line), row, r))
                self.add_group(group)

    def add_group(self, rows):
        self.groups.append((len(self.rows), len(rows)))
        self.rows.extend(rows)

    def build_noise(self):
        keys = self.sections.keys("noise")
        count = parse_int(self.path, keys["samples"][0], self.need(keys, "samples"))
        amplitude = parse_int(self.path, keys["amplitude"][0], self.need(keys, "amplitude"))
        mask = parse_int(self.path, keys["mask"][0], self.need(keys, "mask"))
        if not 0 < count <= 256:
            fail(self.path, keys["samples"][0], "the write address holds 8 bits: 1 to 256 samples")
        self.noise = [int(math.trunc(amplitude * math.sin(2 * math.pi * i / count))) & mask
                      for i in range(count)]
        self.noise_fields = {}
        for key in ("address", "data"):
            line = keys[key][0]
            parts = [p.strip() for p in self.need(keys, key).split("|")]
            if len(parts) != 3:
                fail(self.path, line, f"{key}: register | word | bits")
            low, high = parse_bits((self.path, line), parts[2])
            self.noise_fields[key] = self.regmaps["channel"].field_id(
                (self.path, line), parts[0], parse_int(self.path, line, parts[1]), low, high)
            if key == "data" and mask >= 1 << (high - low + 1):
                fail(self.path, line, "the sample mask is wider than the data field")
        for line, row in self.sections.table("noise_checks"):
            index = parse_int(self.path, line, row["index"])
            stated = parse_int(self.path, line, row["sample"])
            if index >= count or self.noise[index] != stated:
                computed = self.noise[index] if index < count else None
                fail(self.path, line, f"sample {index} is {computed}, stated {stated}")

    def header(self, source_name):
        out = [f"// Generated by tools/calibgen from {source_name}. Do not edit.",
               "#pragma once", "", "#include <stdint.h>", "",
               "#include <qv5917_driver/setupTeardownTask/CalibrationLoadDescription.h>", "",
               "namespace qv5917_driver", "{", "namespace calibrationload", "{", "",
               f"constexpr uint32_t kLowestMapVersion = {self.versions['lowest']:#x};",
               f"constexpr uint32_t kHighestMapVersion = {self.versions['highest']:#x};",
               f"constexpr uint32_t kOpenLoopZerosVersion = {self.versions['openloop_zeros']:#x};",
               f"constexpr uint16_t kSlotCount = {max(1, len(self.slots))};",
               f"constexpr uint16_t kLargestGroup = {max(c for _, c in self.groups)};",
               "", "inline constexpr Row kRows[] = {"]
        for row in self.rows:
            out.append(f"    {{{row['field']:#x}u, {row['added']:#x}u, {row['target']:#x}u, "
                       f"{row['element']}, {row['source']}, {row['conversion']}, "
                       f"{row['divisor']}, {row['added_divisor']}, {row['target_kind']}, "
                       f"{row['rule']}}},  // {row['comment']} (line {row['line']})")
        out += ["};", "", "inline constexpr Group kGroups[] = {"]
        out += [f"    {{{first}, {count}}}," for first, count in self.groups]
        out += ["};", "",
                f"constexpr uint16_t kRowCount = {len(self.rows)};",
                f"constexpr uint16_t kGroupCount = {len(self.groups)};", "",
                f"constexpr uint32_t kNoiseWriteAddressField = {self.noise_fields['address']:#x}u;",
                f"constexpr uint32_t kNoiseDataField = {self.noise_fields['data']:#x}u;",
                f"constexpr uint16_t kNoiseSampleCount = {len(self.noise)};",
                "inline constexpr uint16_t kNoiseSamples[kNoiseSampleCount] = {"]
        for i in range(0, len(self.noise), 12):
            out.append("    " + ", ".join(str(s) for s in self.noise[i:i + 12]) + ",")
        out += ["};", "", "}  // namespace calibrationload", "}  // namespace qv5917_driver", ""]
        return "\n".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description="Generate the calibration loader's tables.")
    parser.add_argument("--input", required=True)
    parser.add_argument("--header")
    parser.add_argument("--check-only", action="store_true")
    args = parser.parse_args(argv)
    try:
        generator = Generator(args.input)
    except DescriptionError as error:
        print(f"calibgen: error: {error}", file=sys.stderr)
        return 1
    if args.check_only:
        return 0
    text = generator.header(os.path.basename(args.input))
    write_if_changed(args.header, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
