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

Usage: regmapgen.py --input MAP.regmap --header OUT.h --source OUT.cpp
       regmapgen.py --check-only --input A.regmap [--input B.regmap ...]
"""

import argparse
import os
import re
import sys

FAMILIES = ("bridge", "timing", "board")
KINDS = ("RO", "RW", "W", "WT", "DRW", "DRO")
SOFT_KINDS = ("RO", "RW", "W")
READ_ONLY_KINDS = ("RO", "DRO")

# Operations (get, set, read, write) that accept the IDs of a register of each kind.
OPS_OF_KIND = {
    "RO": ("get", "read"),
    "RW": ("get", "set", "read", "write"),
    "W": ("get", "set", "write"),
    "WT": ("write",),
    "DRW": ("read", "write"),
    "DRO": ("read",),
}


class DescriptionError(Exception):
    pass


def fail(where, message):
    raise DescriptionError("%s: %s" % (where, message))


# ---------------------------------------------------------------------------------------
# Reading the description
# ---------------------------------------------------------------------------------------

class Row(dict):
    """One table row: column name -> cell text, plus where it came from."""

    def __init__(self, where, cells):
        super().__init__(cells)
        self.where = where

    def cell(self, name, default=""):
        value = self.get(name)
        return default if value is None else value


def read_description(path):
    sections = {}
    order = []
    current = None
    header = None
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            where = "%s:%d" % (path, number)
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            stripped = line.strip()
            if stripped.startswith("[") and stripped.endswith("]"):
                current = stripped[1:-1].strip()
                if current in sections:
                    fail(where, "section [%s] appears twice" % current)
                sections[current] = {} if current == "map" else []
                order.append(current)
                header = None
                continue
            if current is None:
                fail(where, "text before the first section")
            if current == "map":
                if "=" not in stripped:
                    fail(where, "expected 'key = value'")
                key, value = stripped.split("=", 1)
                key = key.strip()
                if key in sections["map"]:
                    fail(where, "key '%s' given twice" % key)
                sections["map"][key] = (value.strip(), where)
                continue
            cells = [c.strip() for c in stripped.split("|")]
            if header is None:
                header = cells
                if len(set(header)) != len(header):
                    fail(where, "duplicate column name")
                continue
            if len(cells) != len(header):
                fail(where, "row has %d cells, the header has %d" % (len(cells), len(header)))
            sections[current].append(Row(where, dict(zip(header, cells))))
    return sections


def parse_int(text, where, what):
    text = text.strip().replace("_", "")
    try:
        return int(text, 0)
    except ValueError:
        fail(where, "%s '%s' is not a number" % (what, text))


def parse_bits(text, where):
    """'0-31', '31-0', 'bits 31-0', 'bit 5', '5' -> (lsb, width)."""
    t = text.strip()
    t = re.sub(r"^bits?\s+", "", t)
    m = re.fullmatch(r"(\d+)\s*-\s*(\d+)", t)
    if m:
        a, b = int(m.group(1)), int(m.group(2))
        lo, hi = min(a, b), max(a, b)
        return lo, hi - lo + 1
    m = re.fullmatch(r"(\d+)", t)
    if m:
        return int(m.group(1)), 1
    fail(where, "bit range '%s' not understood" % text)


def parse_ordinal(text, where):
    """'1st', '22nd', '3' -> int; 'yes' -> True; 'no', '-', '' -> None."""
    t = text.strip().lower()
    if t in ("", "no", "-"):
        return None
    if t == "yes":
        return True
    m = re.fullmatch(r"(\d+)(st|nd|rd|th)?", t)
    if not m:
        fail(where, "order '%s' not understood" % text)
    return int(m.group(1))


def rev6(position):
    result = 0
    for bit in range(6):
        if position & (1 << bit):
            result |= 1 << (5 - bit)
    return result


def field_type_of_width(width):
    if width == 1:
        return 0
    if width <= 8:
        return 1
    if width <= 16:
        return 2
    return 3


# ---------------------------------------------------------------------------------------
# The model
# ---------------------------------------------------------------------------------------

class Field:
    pass


class Record:
    pass


class Model:
    pass


def map_value(model, key, default=None, required=False):
    entry = model.raw_map.get(key)
    if entry is None:
        if required:
            fail(model.path, "[map] lacks '%s'" % key)
        return default
    model.used_keys.add(key)
    return entry[0]


def map_where(model, key):
    entry = model.raw_map.get(key)
    return entry[1] if entry else model.path


def yes_no(model, key, default):
    value = map_value(model, key)
    if value is None:
        return default
    if value not in ("yes", "no"):
        fail(map_where(model, key), "'%s' must be yes or no" % key)
    return value == "yes"


def parse_access(cell, family, where):
    """The access words of the register tables -> (kind, keep-mask note)."""
    text = cell.strip()
    note = None
    m = re.fullmatch(r"(.+?),\s*keep mask\s+(0x[0-9A-Fa-f]+)", text)
    if m:
        text, note = m.group(1).strip(), ("keep", int(m.group(2), 16))
    m = re.fullmatch(r"(.+?),\s*strobe bit\s+(\d+)", text)
    if m:
        text, note = m.group(1).strip(), ("strobe-bit", int(m.group(2)))
    m = re.fullmatch(r"(.+?),\s*strobe", text)
    if m:
        text, note = m.group(1).strip(), ("strobe", None)
    words = {
        "ro": "RO",
        "rw": "RW",
        "w": "W",
        "strobe-only": "DRW",
        "rw direct": "DRW",
        "wo direct": "WT",
        "ro direct": "DRO",
    }
    if text == "wo":
        if family == "timing":
            return "WT", note
        if family == "board":
            return "W", note
        fail(where, "access 'wo' has no meaning in a %s map" % family)
    if text not in words:
        fail(where, "access '%s' not understood" % cell)
    return words[text], note


def build_model(path):
    sections = read_description(path)
    model = Model()
    model.path = path
    model.raw_map = sections.get("map")
    if model.raw_map is None:
        fail(path, "no [map] section")
    model.used_keys = set()

    model.cls = map_value(model, "class", required=True)
    model.template = map_value(model, "template")
    model.instantiate = map_value(model, "instantiate", "0u")
    model.namespace = map_value(model, "namespace", required=True)
    model.library = map_value(model, "library", required=True)
    model.header = map_value(model, "header", required=True)
    model.family = map_value(model, "family", required=True)
    if model.family not in FAMILIES:
        fail(map_where(model, "family"), "family must be one of %s" % ", ".join(FAMILIES))
    model.access_path = map_value(model, "access", required=True)
    if model.access_path not in ("memory", "frontend"):
        fail(map_where(model, "access"), "access must be memory or frontend")
    model.version = map_value(model, "version", required=True)
    model.one_bit = map_value(model, "one_bit", required=True)
    if model.one_bit not in ("flag", "plain"):
        fail(map_where(model, "one_bit"), "one_bit must be flag or plain")
    model.windowed = yes_no(model, "windowed", model.family != "bridge")
    model.reinitialize = yes_no(model, "reinitialize", model.family != "bridge")
    rooow = map_value(model, "read_out_of_window", "softcopy")
    if rooow not in ("softcopy", "zero"):
        fail(map_where(model, "read_out_of_window"), "read_out_of_window must be softcopy or zero")
    model.read_out_of_window_zero = rooow == "zero"
    model.enum_namespace = map_value(model, "enum_namespace")
    model.registered = map_value(model, "registered", "")
    model.description_text = map_value(model, "description", "")
    model.nominal_base = parse_int(map_value(model, "nominal_base", "0"),
                                   map_where(model, "nominal_base"), "nominal_base")

    window = map_value(model, "window")
    model.window_offset = None
    model.window_size = None
    if window is not None:
        parts = window.split()
        if len(parts) != 2:
            fail(map_where(model, "window"), "window is '<BAR offset or -> <mapped size>'")
        if parts[0] != "-":
            model.window_offset = parse_int(parts[0], map_where(model, "window"), "window offset")
        model.window_size = parse_int(parts[1], map_where(model, "window"), "window size")

    model.lines = {}
    lines = map_value(model, "lines")
    if lines:
        for item in lines.split():
            if "=" not in item:
                fail(map_where(model, "lines"), "lines are 'op=number'")
            op, number = item.split("=", 1)
            if op not in ("get", "set", "read", "write", "flush", "refresh", "format"):
                fail(map_where(model, "lines"), "unknown operation '%s'" % op)
            model.lines[op] = parse_int(number, map_where(model, "lines"), "line")

    model.submaps = []
    index = 1
    while True:
        key = "submap" if index == 1 else "submap%d" % index
        value = map_value(model, key)
        if value is None:
            break
        where = map_where(model, key)
        parts = value.split()
        if len(parts) < 3:
            fail(where, "submap is '<member> <class> <header> base=.. start=.. size=.. ops=..'")
        sub = {"member": parts[0], "class": parts[1], "header": parts[2]}
        for item in parts[3:]:
            if "=" not in item:
                fail(where, "submap option '%s' is not key=value" % item)
            k, v = item.split("=", 1)
            sub[k] = v
        for k in ("base", "start", "size", "ops"):
            if k not in sub:
                fail(where, "submap lacks %s=" % k)
        sub["base"] = parse_int(sub["base"], where, "base")
        sub["start"] = parse_int(sub["start"], where, "start")
        sub["size"] = parse_int(sub["size"], where, "size")
        ops = set(sub["ops"].split(","))
        bad = ops - {"flush", "refresh", "dirty", "reinitialize"}
        if bad:
            fail(where, "unknown submap operations %s" % ", ".join(sorted(bad)))
        sub["ops"] = ops
        sub["where"] = where
        if "description" not in sub:
            fail(where, "submap lacks description= (the member map's .regmap file)")
        sub["description"] = os.path.join(os.path.dirname(path), sub["description"])
        model.submaps.append(sub)
        index += 1

    counts = map_value(model, "counts")
    model.counts = {}
    if counts:
        for item in counts.split():
            if "=" not in item:
                fail(map_where(model, "counts"), "counts are 'name=number'")
            k, v = item.split("=", 1)
            model.counts[k] = parse_int(v, map_where(model, "counts"), "count")

    unknown = set(model.raw_map) - model.used_keys
    if unknown:
        fail(path, "unknown [map] keys: %s" % ", ".join(sorted(unknown)))

    build_records(model, sections.get("registers", []))
    build_fields(model, sections.get("fields", []))
    build_enums(model, sections.get("enums", []))
    check_model(model)
    return model


REGISTER_COLUMNS = {"type", "member", "inst", "stride", "offset", "key", "id", "width", "access",
                    "reset", "keep", "flush", "refresh", "alias", "window_address", "fields"}
FIELD_COLUMNS = {"register", "bits", "mask", "id", "type", "rule", "ops", "strobe", "name",
                 "enum", "error", "role"}


def check_columns(rows, known, section):
    for row in rows:
        unknown = set(row) - known
        if unknown:
            fail(row.where, "[%s] has unknown columns: %s" % (section, ", ".join(sorted(unknown))))
        return


def build_records(model, rows):
    if not rows:
        fail(model.path, "no [registers] rows")
    check_columns(rows, REGISTER_COLUMNS, "registers")
    model.records = []
    model.types = {}      # type name -> list of records
    model.members = []    # (type, member name, count or None, first record index)
    previous_type = None
    for row in rows:
        where = row.where
        for column in ("type", "offset", "id", "width", "access"):
            if column not in row:
                fail(where, "[registers] needs a '%s' column" % column)
        type_name = row["type"]
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", type_name):
            fail(where, "type '%s' is not a C++ name" % type_name)
        member = row.cell("member") or (type_name[1:] if type_name.startswith("t") else type_name)
        kind, note = parse_access(row["access"], model.family, where)
        width = parse_int(row["width"], where, "width")
        if width not in (8, 16, 32, 64):
            fail(where, "width must be 8, 16, 32 or 64")
        offset = parse_int(row["offset"], where, "offset")
        if model.family == "board":
            if not row.cell("key"):
                fail(where, "a board map needs the 'key' column")
            key = parse_int(row["key"], where, "key")
        else:
            key = offset
            if row.cell("key"):
                fail(where, "an address-keyed map takes its key from the offset")
        if key > 0xFFFFFF:
            fail(where, "key 0x%X does not fit in 24 bits" % key)

        reset_cell = row.cell("reset")
        if reset_cell == "none":
            if kind in SOFT_KINDS:
                fail(where, "reset 'none' but the register has a soft copy")
            reset = 0
        else:
            reset = parse_int(reset_cell, where, "reset") if reset_cell else 0
            if kind not in SOFT_KINDS and reset_cell:
                fail(where, "a register without soft copy takes reset 'none'")
        full = (1 << width) - 1
        if reset & ~full:
            fail(where, "reset 0x%X is wider than the register" % reset)
        keep_cell = row.cell("keep")
        keep = parse_int(keep_cell, where, "keep mask") if keep_cell else full
        if keep & ~full:
            fail(where, "keep mask 0x%X is wider than the register" % keep)
        if note:
            if note[0] == "keep" and note[1] != keep:
                fail(where, "access says keep mask 0x%X, keep column 0x%X" % (note[1], keep))
            if note[0] == "strobe" and keep != 0:
                fail(where, "a strobe register keeps nothing: keep mask must be 0")
            if note[0] == "strobe-bit" and keep != full & ~(1 << note[1]):
                fail(where, "strobe bit %d needs keep mask 0x%X" % (note[1], full & ~(1 << note[1])))
        if kind not in ("RW", "W") and keep != full:
            fail(where, "only a written register with soft copy has a keep mask")

        inst = row.cell("inst")
        count = None
        instance = None
        if inst:
            m = re.fullmatch(r"(\d+)\s*\.\.\s*(\d+)", inst)
            if m:
                if int(m.group(1)) != 0:
                    fail(where, "a compressed array starts at instance 0")
                count = int(m.group(2)) + 1
            elif re.fullmatch(r"\d+", inst):
                instance = int(inst)
            else:
                fail(where, "inst '%s' not understood" % inst)
        stride = 0
        if count is not None:
            if not row.cell("stride"):
                fail(where, "a compressed array needs a stride")
            stride = parse_int(row["stride"], where, "stride")
            if model.family == "board":
                fail(where, "board maps list each instance with its own key")

        id_cell = row["id"]
        if id_cell == "none":
            transcribed_id = None
        else:
            transcribed_id = parse_int(id_cell, where, "register ID")
        id_stride = stride

        flush_mark = parse_ordinal(row.cell("flush"), where)
        refresh_mark = parse_ordinal(row.cell("refresh"), where)
        alias = row.cell("alias") == "yes"
        if alias and model.family != "board":
            fail(where, "only board maps give a register a second ID with bit 30")

        if instance is not None:
            if previous_type != type_name:
                if type_name in model.types or instance != 0:
                    fail(where, "instances of %s must be listed together from 0" % type_name)
                model.members.append([type_name, member, 0, len(model.records)])
            elif instance != model.members[-1][2]:
                fail(where, "instance %d of %s out of order" % (instance, type_name))
            model.members[-1][2] += 1
        else:
            if type_name in model.types:
                fail(where, "type %s is listed twice" % type_name)
            model.members.append([type_name, member, count, len(model.records)])

        for i in range(count if count is not None else 1):
            r = Record()
            r.where = where
            r.type = type_name
            r.member = member
            r.array_index = i if count is not None else instance
            r.kind = kind
            r.width = width
            r.offset = offset + i * stride
            r.key = key + i * stride
            r.reset = reset
            r.keep = keep
            r.alias = alias
            r.flush_mark = flush_mark
            r.refresh_mark = refresh_mark
            r.fields = []
            r.field_count = parse_int(row["fields"], where, "field count") if row.cell("fields") else None
            if transcribed_id is None:
                r.id = None
            else:
                r.id = transcribed_id + i * id_stride
                expected = 0x80000000 | r.key
                if model.family != "board" and kind in READ_ONLY_KINDS:
                    expected |= 0x40000000
                if r.id != expected:
                    fail(where, "register ID 0x%08X, but key 0x%X and access give 0x%08X"
                         % (r.id, r.key, expected))
            if row.cell("window_address"):
                wa = parse_int(row["window_address"], where, "window address")
                if wa != model.nominal_base + r.offset:
                    fail(where, "window address 0x%X, expected 0x%X"
                         % (wa, model.nominal_base + r.offset))
            r.index = len(model.records)
            model.records.append(r)
            model.types.setdefault(type_name, []).append(r)
        previous_type = type_name

    # Convert the member list into tuples with the array length (None for a single).
    members = []
    for type_name, member, count, first in model.members:
        records = model.types[type_name]
        if count is None and len(records) == 1 and records[0].array_index is None:
            members.append((type_name, member, None, first))
        else:
            members.append((type_name, member, len(records), first))
    model.members = members


def resolve_register(model, text, where):
    """'tType' or 'tType[k]' -> list of records the field row applies to, and whether the
    row's field ID belongs to instance 0 of a compressed array."""
    m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\s*(?:\[\s*(\d+)\s*\])?", text.strip())
    if not m:
        fail(where, "register '%s' not understood" % text)
    type_name = m.group(1)
    if type_name not in model.types:
        fail(where, "no register type %s" % type_name)
    records = model.types[type_name]
    if m.group(2) is not None:
        k = int(m.group(2))
        if k >= len(records):
            fail(where, "%s has no instance %d" % (type_name, k))
        return [records[k]]
    return records


def build_fields(model, rows):
    model.fields = []
    check_columns(rows, FIELD_COLUMNS, "fields")
    for row in rows:
        where = row.where
        for column in ("register", "bits", "mask", "id", "type"):
            if column not in row:
                fail(where, "[fields] needs a '%s' column" % column)
        records = resolve_register(model, row["register"], where)
        lsb, width = parse_bits(row["bits"], where)
        if width > 32:
            fail(where, "fields are at most 32 bits wide")
        mask = parse_int(row["mask"], where, "mask")
        computed_mask = ((1 << width) - 1) << lsb
        if mask != computed_mask:
            fail(where, "mask 0x%X, but bits give 0x%X" % (mask, computed_mask))

        type_cell = row["type"]
        in_format = True
        m = re.fullmatch(r"(\d)\s*(?:,\s*not reported.*)?", type_cell)
        if not m:
            fail(where, "field type '%s' not understood" % type_cell)
        if "not reported" in type_cell:
            in_format = False
        field_type = int(m.group(1))
        if field_type != field_type_of_width(width):
            fail(where, "field type %d, but %d bits give %d"
                 % (field_type, width, field_type_of_width(width)))

        ops_cell = row.cell("ops").strip()
        flag_mark = False
        if ops_cell.endswith("(flag)"):
            flag_mark = True
            ops_cell = ops_cell[: -len("(flag)")].strip()
        if ops_cell == "all":
            ops = {"get", "set", "read", "write"}
        elif not ops_cell:
            ops = None  # not transcribed: follows from the register's access
        else:
            ops = {o.strip() for o in ops_cell.split(",") if o.strip()}
        if ops is not None and ops - {"get", "set", "read", "write"}:
            fail(where, "unknown operations %s"
                 % ", ".join(sorted(ops - {"get", "set", "read", "write"})))

        rule_cell = row.cell("rule").strip()
        strobe = row.cell("strobe") == "yes"
        rule = None
        if rule_cell in ("non-zero", "non-zero (strobe)", "flag"):
            rule = "flag"
            if "strobe" in rule_cell:
                strobe = True
        elif rule_cell in ("bit 0", "plain"):
            rule = "plain"
        elif rule_cell == "read-only":
            if records[0].kind not in READ_ONLY_KINDS:
                fail(where, "rule read-only on a field of a writable register")
        elif rule_cell:
            m = re.fullmatch(r"low (\d+) bits", rule_cell)
            if not m:
                fail(where, "rule '%s' not understood" % rule_cell)
            if int(m.group(1)) != width:
                fail(where, "rule '%s', but the field has %d bits" % (rule_cell, width))
        if flag_mark:
            if rule == "plain":
                fail(where, "(flag) and a plain rule")
            rule = "flag"
        if rule is not None and width != 1:
            fail(where, "a flag or plain rule belongs to one-bit fields only")
        if width == 1 and rule is None:
            rule = model.one_bit

        transcribed_id = parse_int(row["id"], where, "field ID")
        name = row.cell("name")
        if name and not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            fail(where, "field name '%s' is not a C++ name" % name)
        enum = row.cell("enum")
        error_value = row.cell("error")
        for i, r in enumerate(records):
            f = Field()
            f.where = where
            f.record = r
            f.lsb = lsb
            f.width = width
            f.mask = computed_mask
            f.rule = rule
            f.strobe = strobe
            f.in_format = in_format
            f.name = name
            f.enum = enum
            f.error_value = error_value
            f.ops = set(OPS_OF_KIND[r.kind])
            f.id = transcribed_id + (r.key - records[0].key)
            expected = (rev6(lsb) << 24) | r.key
            if r.kind in READ_ONLY_KINDS:
                expected |= 0x40000000
            if f.id != expected:
                fail(where, "field ID 0x%08X, but register key 0x%X, bit %d and access give 0x%08X"
                     % (f.id, r.key, lsb, expected))
            expected_ops = set(OPS_OF_KIND[r.kind])
            if ops is not None and ops != expected_ops:
                fail(where, "operations %s, but a %s register's field takes %s"
                     % (",".join(sorted(ops)), r.kind, ",".join(sorted(expected_ops))))
            r.fields.append(f)
            model.fields.append(f)


def build_enums(model, rows):
    model.enums = []   # (name, [(enumerator, value)])
    by_name = {}
    for row in rows:
        where = row.where
        for column in ("enum", "enumerator", "value"):
            if column not in row:
                fail(where, "[enums] needs a '%s' column" % column)
        name = row["enum"]
        if name not in by_name:
            by_name[name] = []
            model.enums.append((name, by_name[name]))
        value_cell = row["value"]
        m = re.fullmatch(r"(\d+)\s*\.\.\s*(\d+)", value_cell)
        if m:
            if "{n}" not in row["enumerator"]:
                fail(where, "a value range needs {n} in the enumerator")
            for n in range(int(m.group(1)), int(m.group(2)) + 1):
                by_name[name].append((row["enumerator"].replace("{n}", str(n)), n))
        else:
            by_name[name].append((row["enumerator"], parse_int(value_cell, where, "value")))
    for name, enumerators in model.enums:
        seen = set()
        for enumerator, _ in enumerators:
            if enumerator in seen:
                fail(model.path, "enumerator %s repeated in %s" % (enumerator, name))
            seen.add(enumerator)


# ---------------------------------------------------------------------------------------
# Cross checks and derived values
# ---------------------------------------------------------------------------------------

def check_model(model):
    path = model.path
    if model.family == "bridge" and model.windowed:
        fail(path, "bridge maps keep no in-window flags")
    if model.template and model.family != "bridge":
        fail(path, "only the bridge maps are class templates")
    if model.access_path == "frontend":
        for r in model.records:
            if r.width != 32:
                fail(r.where, "a front-end accessor carries 32-bit accesses only")
    if model.read_out_of_window_zero and not model.windowed:
        fail(path, "read_out_of_window applies to windowed maps only")

    # Unique register IDs (and aliases) and field IDs.
    seen = {}
    for r in model.records:
        ids = []
        if r.id is not None:
            ids.append(r.id)
            if r.alias:
                ids.append(r.id | 0x40000000)
        elif r.alias:
            fail(r.where, "a register without ID has no alias")
        for i in ids:
            if i in seen:
                fail(r.where, "register ID 0x%08X also belongs to %s" % (i, seen[i].type))
            seen[i] = r
    seen_fields = {}
    for f in model.fields:
        if f.id in seen_fields:
            fail(f.where, "field ID 0x%08X appears twice" % f.id)
        seen_fields[f.id] = f

    for r in model.records:
        r.fields.sort(key=lambda f: f.lsb)
        used = 0
        for f in r.fields:
            if f.lsb + f.width > r.width:
                fail(f.where, "field bits %d-%d lie outside the %d-bit register"
                     % (f.lsb, f.lsb + f.width - 1, r.width))
            if used & f.mask:
                fail(f.where, "field overlaps another field of %s" % r.type)
            used |= f.mask
            if not f.in_format and r.id is not None:
                fail(f.where, "only a field of a register without ID can stay out of the format")
            if f.error_value and r.kind not in ("DRW", "DRO"):
                fail(f.where, "an error value belongs to fields read straight from the hardware")
        if r.field_count is not None and r.field_count != len(r.fields):
            fail(r.where, "%s has %d fields, the description gives %d"
                 % (r.type, len(r.fields), r.field_count))
        if len(r.fields) > 64:
            fail(r.where, "more than 64 fields")
        # Cleared-after-write bits: the fields marked as strobes must be exactly the bits
        # that the keep mask clears (a register without fields may clear any bits).
        full = (1 << r.width) - 1
        cleared = full & ~r.keep
        strobes = 0
        for f in r.fields:
            if f.strobe:
                strobes |= f.mask
        if r.fields and strobes != cleared:
            fail(r.where, "keep mask 0x%X clears 0x%X, the strobe fields cover 0x%X"
                 % (r.keep, cleared, strobes))
        if strobes and r.kind not in ("RW", "W"):
            fail(r.where, "strobe fields need a written register with soft copy")

    # Instances of one type must look alike (they share one nested type).
    for type_name, records in model.types.items():
        first = records[0]
        for r in records[1:]:
            if (r.kind, r.width, r.keep, r.reset) != (first.kind, first.width, first.keep, first.reset):
                fail(r.where, "instances of %s differ in access, width, keep or reset" % type_name)
            a = [(f.lsb, f.width, f.rule, f.name, f.enum) for f in r.fields]
            b = [(f.lsb, f.width, f.rule, f.name, f.enum) for f in first.fields]
            if a != b:
                fail(r.where, "instances of %s differ in their fields" % type_name)
        names = [f.name for f in first.fields if f.name]
        if len(names) != len(set(names)):
            fail(first.where, "two fields of %s share a name" % type_name)

    # Enums used by fields exist.
    enum_names = {name for name, _ in model.enums}
    for f in model.fields:
        if f.enum and f.enum not in enum_names:
            fail(f.where, "enum %s is not in [enums]" % f.enum)
        if f.enum and not f.name:
            fail(f.where, "an enum-typed field needs a name")
    if model.enums and not model.enum_namespace:
        fail(path, "enums need 'enum_namespace'")

    # Whole-map orders.
    model.flush_order = derive_order(model, "flush", ("RW", "W"))
    model.refresh_order = derive_order(model, "refresh", ("RO", "RW"))

    # The accessor window must cover every register (and the member maps' registers).
    if model.access_path == "memory" and model.window_size is not None:
        for r in model.records:
            last = model.nominal_base + r.offset + r.width // 8 - 1
            if last >= model.window_size:
                fail(r.where, "register ends at 0x%X, beyond the window's mapped size 0x%X"
                     % (last, model.window_size))
        for sub in model.submaps:
            member = build_model(sub["description"])
            if member.cls != sub["class"] or member.access_path != model.access_path:
                fail(sub["where"], "the member map's description is of another class or path")
            extent = max(r.offset + r.width // 8 for r in member.records)
            last = sub["base"] + extent - 1
            if last >= model.window_size:
                fail(sub["where"], "member map ends at 0x%X, beyond the window's mapped size 0x%X"
                     % (last, model.window_size))

    # Stated counts.
    computed = derive_counts(model)
    for key, value in model.counts.items():
        if key not in computed:
            fail(map_where(model, "counts"), "unknown count '%s' (known: %s)"
                 % (key, ", ".join(sorted(computed))))
        if computed[key] != value:
            fail(map_where(model, "counts"), "count %s is %d, the description gives %d"
                 % (key, computed[key], value))


def derive_order(model, which, kinds):
    marks = [(r, getattr(r, which + "_mark")) for r in model.records]
    eligible = [r for r in model.records if r.kind in kinds]
    explicit = any(m is not None for _, m in marks)
    if not explicit:
        return eligible
    for r, m in marks:
        if (m is not None) != (r.kind in kinds):
            fail(r.where, "%s order given for a %s register, or missing for one that takes part"
                 % (which, r.kind))
    ordinals = [(m, r) for r, m in marks if m is not None and m is not True]
    yes = [r for r, m in marks if m is True]
    if ordinals and yes:
        fail(model.path, "the %s column mixes ordinals and 'yes'" % which)
    if yes:
        return yes
    numbers = sorted(m for m, _ in ordinals)
    if numbers != list(range(1, len(numbers) + 1)):
        fail(model.path, "%s ordinals are not 1..%d" % (which, len(numbers)))
    return [r for _, r in sorted(ordinals, key=lambda x: x[0])]


def derive_counts(model):
    with_id = [r for r in model.records if r.id is not None]
    return {
        "records": len(model.records),
        "register_ids": len(with_id),
        "fields": len(model.fields),
        "flush": len(model.flush_order),
        "refresh": len(model.refresh_order),
        "dirty": len([r for r in model.records if r.kind in SOFT_KINDS]),
        "get": len([r for r in with_id if "get" in OPS_OF_KIND[r.kind]]),
        "set": len([r for r in with_id if "set" in OPS_OF_KIND[r.kind]]),
        "read": len([r for r in with_id if "read" in OPS_OF_KIND[r.kind]]),
        "write": len([r for r in with_id if "write" in OPS_OF_KIND[r.kind]]),
        "flush_ids": len([r for r in with_id if r.kind in ("RW", "W", "WT", "DRW")]),
        "refresh_ids": len([r for r in with_id if r.kind in ("RO", "RW")]),
        "set_fields": len([f for f in model.fields if "set" in f.ops]),
        "ro_fields": len([f for f in model.fields if f.record.kind in READ_ONLY_KINDS]),
        "flag_fields": len([f for f in model.fields if f.width == 1 and f.rule == "flag"]),
    }


# ---------------------------------------------------------------------------------------
# Emission
# ---------------------------------------------------------------------------------------

def cxx_register_type(width):
    return {8: "uint8_t", 16: "uint16_t", 32: "uint32_t", 64: "uint64_t"}[width]


def cxx_field_type(model, f):
    if f.enum:
        return "%s::%s" % (model.enum_namespace, f.enum)
    if f.width == 1:
        return "bool"
    if f.width <= 8:
        return "uint8_t"
    if f.width <= 16:
        return "uint16_t"
    return "uint32_t"


def hexu(value):
    return "0x%Xu" % value


def hexull(value):
    return "0x%Xull" % value


class Writer:
    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        for line in text.split("\n"):
            self.lines.append(line.rstrip())

    @property
    def next_line(self):
        return len(self.lines) + 1

    def text(self):
        return "\n".join(self.lines) + "\n"


def class_name(model):
    return model.cls


def emit_nested_type(model, out, type_name, records):
    r = records[0]
    kind = r.kind
    T = cxx_register_type(r.width)
    single = len(records) == 1 and r.array_index is None
    start = out.next_line
    out("   class %s : public arm::RegisterRecord" % type_name)
    out("   {")
    out("   public:")
    if single:
        if r.id is not None:
            out("      static constexpr uint32_t kRegisterId = %s;" % hexu(r.id))
        out("      static constexpr uint32_t kRegisterOffset = %s;" % hexu(r.offset))
        for f in r.fields:
            if f.name:
                out("      static constexpr uint32_t k%sId = %s;" % (f.name, hexu(f.id)))
    if kind in SOFT_KINDS:
        out("      %s getRegister() const { return static_cast<%s>(softCopy()); }" % (T, T))
    if kind in ("RW", "W"):
        out("      void setRegister(%s value) { setWhole(value); }" % T)
        out("      void flush(nQVBRALS100::tStatus& status, bool force) { flushRecord(status, force); }")
        out("      void writeRegister(%s value, nQVBRALS100::tStatus& status, bool force)" % T)
        out("      {")
        out("         if (status.isFatal())")
        out("         {")
        out("            return;")
        out("         }")
        out("         setWhole(value);")
        out("         flushRecord(status, force);")
        out("      }")
    if kind in ("RO", "RW"):
        out("      void refresh(nQVBRALS100::tStatus& status) { refreshRecord(status); }")
        out("      %s readRegister(nQVBRALS100::tStatus& status)" % T)
        out("      {")
        out("         return static_cast<%s>(readRecord(status));" % T)
        out("      }")
    if kind in ("DRW", "DRO"):
        out("      %s readRegister(nQVBRALS100::tStatus& status)" % T)
        out("      {")
        out("         return static_cast<%s>(directRead(status));" % T)
        out("      }")
    if kind in ("WT", "DRW"):
        out("      void writeRegister(%s value, nQVBRALS100::tStatus& status) { directWrite(value, status); }" % T)
    for f in r.fields:
        if not f.name:
            continue
        FT = cxx_field_type(model, f)
        flag = "true" if f.rule == "flag" else "false"
        getter = "static_cast<%s>(getBits(%d, %d))" % (FT, f.lsb, f.width)
        if f.width == 1 and not f.enum:
            getter = "getBits(%d, 1) != 0" % f.lsb
        if kind in SOFT_KINDS:
            out("      %s get%s() const { return %s; }" % (FT, f.name, getter))
        if kind in ("RW", "W"):
            out("      void set%s(%s value) { setBits(%d, %d, %s, static_cast<uint64_t>(value)); }"
                % (f.name, FT, f.lsb, f.width, flag))
            out("      void write%s(%s value, nQVBRALS100::tStatus& status, bool force)" % (f.name, FT))
            out("      {")
            out("         if (status.isFatal())")
            out("         {")
            out("            return;")
            out("         }")
            out("         setBits(%d, %d, %s, static_cast<uint64_t>(value));" % (f.lsb, f.width, flag))
            out("         flushRecord(status, force);")
            out("      }")
        if kind in ("RO", "RW"):
            out("      %s read%s(nQVBRALS100::tStatus& status)" % (FT, f.name))
            out("      {")
            out("         readRecord(status);")
            out("         return get%s();" % f.name)
            out("      }")
        if kind in ("DRW", "DRO"):
            on_error = f.error_value or "0"
            out("      %s read%s(nQVBRALS100::tStatus& status)" % (FT, f.name))
            out("      {")
            out("         if (status.isFatal())")
            out("         {")
            out("            return static_cast<%s>(%s);" % (FT, on_error))
            out("         }")
            out("         const uint64_t word = directRead(status);")
            if f.width == 1 and not f.enum:
                out("         return ((word >> %d) & 1u) != 0;" % f.lsb)
            else:
                out("         return static_cast<%s>((word >> %d) & %s);" % (FT, f.lsb, hexull((1 << f.width) - 1)))
            out("      }")
        if kind in ("WT", "DRW"):
            out("      void write%s(%s value, nQVBRALS100::tStatus& status)" % (f.name, FT))
            out("      {")
            out("         directWriteBits(%d, %d, %s, static_cast<uint64_t>(value), status);"
                % (f.lsb, f.width, flag))
            out("      }")
    out("   };")
    for rec in records:
        rec.line = start


def generate(model, description_name):
    cls = class_name(model)
    file_string = "dep_mirror/deps/%s/includes/%s" % (model.library, model.header)
    guard_free_header = model.header + ".h"
    frontend = model.access_path == "frontend"
    accessor_type = ("drevantsharedsource::FrontEndAccessorInterface" if frontend
                     else "drevantsharedsource::MemorySpaceAccessorInterface")

    h = Writer()
    h("// Generated by tools/regmapgen/regmapgen.py from %s. Do not edit." % description_name)
    if model.description_text:
        h("//")
        h("// " + model.description_text)
    if model.registered:
        h("// Registered for access by name as: %s." % model.registered)
    h("#pragma once")
    h("")
    h("#include <stdint.h>")
    h("")
    h("#include <arm/RegisterMapEngine.h>")
    for sub in model.submaps:
        h("#include <%s.h>" % sub["header"])
    h("")
    h("namespace %s" % model.namespace)
    h("{")
    h("")
    if model.enums:
        h("namespace %s" % model.enum_namespace)
        h("{")
        for name, enumerators in model.enums:
            h("enum %s : uint32_t" % name)
            h("{")
            for enumerator, value in enumerators:
                h("   %s = %d," % (enumerator, value))
            h("};")
        h("}  // namespace %s" % model.enum_namespace)
        h("")
    if model.template:
        h("template <uint32_t %s>" % model.template)
    class_line = h.next_line
    h("class %s : public arm::RegisterMapEngine" % cls)
    h("{")
    h("public:")
    if model.window_offset is not None:
        h("   // Placement of the accessor window of this map in BAR 0.")
        h("   static constexpr uint32_t kWindowBarOffset = %s;" % hexu(model.window_offset))
    if model.window_size is not None:
        h("   static constexpr uint32_t kWindowMappedSize = %s;" % hexu(model.window_size))
    h("   static constexpr uint32_t kRecordCount = %d;" % len(model.records))
    h("")
    for type_name, records in model.types.items():
        emit_nested_type(model, h, type_name, records)
        h("")
    if model.windowed:
        h("   %s(%s* accessor, uint32_t base, uint32_t windowStart, uint32_t windowSize);"
          % (cls, accessor_type))
    else:
        h("   explicit %s(%s* accessor);" % (cls, accessor_type))
    h("   ~%s() override;" % cls)
    if model.reinitialize:
        h("   virtual void reinitialize();")
    h("")
    for type_name, member, count, _ in model.members:
        if count is None:
            h("   %s %s;" % (type_name, member))
        else:
            h("   %s %s[%d];" % (type_name, member, count))
    for sub in model.submaps:
        h("   %s %s;" % (sub["class"], sub["member"]))
    h("")
    h("private:")
    h("   arm::RegisterRecord* _recordTable[%d];" % len(model.records))
    if model.submaps:
        h("   SubMapLink _subMapTable[%d];" % len(model.submaps))
    h("};")
    if model.template:
        h("")
        h("extern template class %s<%s>;" % (cls, model.instantiate))
    h("")
    h("}  // namespace %s" % model.namespace)

    # ---- source ----
    prefix = "k" + re.sub(r"[^A-Za-z0-9]", "", cls[1:] if cls.startswith("t") else cls)
    lines = dict(model.lines)
    for op in ("get", "set", "read", "write", "flush", "refresh", "format"):
        lines.setdefault(op, class_line)

    s = Writer()
    s("// Generated by tools/regmapgen/regmapgen.py from %s. Do not edit." % description_name)
    s("#include <%s>" % guard_free_header)
    s("")
    s("namespace %s" % model.namespace)
    s("{")
    s("")
    s("namespace")
    s("{")
    s("")
    kinds = {"RO": "kRO", "RW": "kRW", "W": "kW", "WT": "kWT", "DRW": "kDRW", "DRO": "kDRO"}
    s("constexpr arm::RegisterDescription %sRegisters[] = {" % prefix)
    field_index = 0
    ordered_fields = []
    for r in model.records:
        s("   {%s, %s, %s, %s, %d, %d, %d, %d, arm::AccessKind::%s},  // %s%s"
          % (hexull(r.reset), hexull(r.keep), hexu(r.id or 0), hexu(r.offset), r.line, field_index,
             len(r.fields), r.width, kinds[r.kind], r.type,
             "" if r.array_index is None else "[%d]" % r.array_index))
        for f in r.fields:
            f.index = field_index
            ordered_fields.append(f)
            field_index += 1
    s("};")
    s("")
    if ordered_fields:
        s("constexpr arm::FieldDescription %sFields[] = {" % prefix)
        for f in ordered_fields:
            flags = "arm::kFieldFlagNonZero" if (f.width == 1 and f.rule == "flag") else "0"
            s("   {%s, %d, %d, %d, %s},  // %s%s" % (hexu(f.id), f.record.index, f.lsb, f.width, flags,
                                                     f.record.type, (" " + f.name) if f.name else ""))
        s("};")
        s("")
    reg_ids = []
    for r in model.records:
        if r.id is not None:
            reg_ids.append((r.id, r.index))
            if r.alias:
                reg_ids.append((r.id | 0x40000000, r.index))
    reg_ids.sort()
    if reg_ids:
        s("constexpr arm::IdIndexEntry %sRegisterIds[] = {" % prefix)
        for i, idx in reg_ids:
            s("   {%s, %d}," % (hexu(i), idx))
        s("};")
        s("")
    field_ids = sorted((f.id, f.index) for f in ordered_fields)
    if field_ids:
        s("constexpr arm::IdIndexEntry %sFieldIds[] = {" % prefix)
        for i, idx in field_ids:
            s("   {%s, %d}," % (hexu(i), idx))
        s("};")
        s("")
    if model.flush_order:
        s("constexpr uint16_t %sFlushOrder[] = {%s};" % (prefix, ", ".join(str(r.index) for r in model.flush_order)))
    if model.refresh_order:
        s("constexpr uint16_t %sRefreshOrder[] = {%s};" % (prefix, ", ".join(str(r.index) for r in model.refresh_order)))
    flags = []
    if model.windowed:
        flags.append("arm::kMapWindowed")
    if model.read_out_of_window_zero:
        flags.append("arm::kMapReadOutOfWindowGivesZero")
    if frontend:
        flags.append("arm::kMapFrontEndPath")
    s("")
    s("constexpr arm::MapDescription %sDescription = {" % prefix)
    s('   "%s",' % file_string)
    s('   "%s",' % model.version)
    s("   %sRegisters," % prefix)
    s("   %s," % ((prefix + "Fields") if ordered_fields else "nullptr"))
    s("   %s," % ((prefix + "RegisterIds") if reg_ids else "nullptr"))
    s("   %s," % ((prefix + "FieldIds") if field_ids else "nullptr"))
    s("   %s," % ((prefix + "FlushOrder") if model.flush_order else "nullptr"))
    s("   %s," % ((prefix + "RefreshOrder") if model.refresh_order else "nullptr"))
    s("   %d,  // registers" % len(model.records))
    s("   %d,  // fields" % len(ordered_fields))
    s("   %d,  // register IDs" % len(reg_ids))
    s("   %d,  // field IDs" % len(field_ids))
    s("   %d,  // flushRegMap" % len(model.flush_order))
    s("   %d,  // refreshRegMap" % len(model.refresh_order))
    s("   %s," % (" | ".join(flags) if flags else "0"))
    s("   {%s}," % ", ".join(str(lines[op]) for op in
                            ("get", "set", "read", "write", "flush", "refresh", "format")))
    s("};")
    s("")
    s("}  // namespace")
    s("")

    tpl = ("template <uint32_t %s>\n" % model.template) if model.template else ""
    qual = ("%s<%s>" % (cls, model.template)) if model.template else cls
    base_arg = model.template if model.template else "0u"
    if model.windowed:
        s("%s%s::%s(%s* accessor, uint32_t base, uint32_t windowStart, uint32_t windowSize)"
          % (tpl, qual, cls, accessor_type))
        path_args = ("nullptr, accessor" if frontend else "accessor, nullptr")
        s("   : arm::RegisterMapEngine(%sDescription, %s, base, windowStart, windowSize)"
          % (prefix, path_args))
    else:
        s("%s%s::%s(%s* accessor)" % (tpl, qual, cls, accessor_type))
        path_args = ("nullptr, accessor" if frontend else "accessor, nullptr")
        s("   : arm::RegisterMapEngine(%sDescription, %s, %s, 0u, 0xFFFFFFFFu)"
          % (prefix, path_args, base_arg))
    for sub in model.submaps:
        if model.windowed:
            base_expr = "base - windowStart + %s" % hexu(sub["base"])
        else:
            base_expr = hexu(sub["base"])
        s("   , %s(accessor, %s, %s, %s)" % (sub["member"], base_expr, hexu(sub["start"]),
                                           hexu(sub["size"])))
    s("{")
    for type_name, member, count, first in model.members:
        if count is None:
            s("   _recordTable[%d] = &%s;" % (first, member))
        else:
            s("   for (uint32_t i = 0; i < %d; ++i)" % count)
            s("   {")
            s("      _recordTable[%d + i] = &%s[i];" % (first, member))
            s("   }")
    for i, sub in enumerate(model.submaps):
        flags = []
        for op, flag in (("flush", "kSubMapFlush"), ("refresh", "kSubMapRefresh"),
                         ("dirty", "kSubMapMarkDirty"), ("reinitialize", "kSubMapReinitialize")):
            if op in sub["ops"]:
                flags.append(flag)
        s("   _subMapTable[%d].map = &%s;" % (i, sub["member"]))
        s("   _subMapTable[%d].flags = %s;" % (i, " | ".join(flags) if flags else "0"))
    s("   attach(_recordTable, %s, %d);" % ("_subMapTable" if model.submaps else "nullptr",
                                          len(model.submaps)))
    s("}")
    s("")
    s("%s%s::~%s() {}" % (tpl, qual, cls))
    if model.reinitialize:
        s("")
        s("%svoid %s::reinitialize()" % (tpl, qual))
        s("{")
        s("   reinitializeRecords();")
        s("}")
    if model.template:
        s("")
        s("template class %s<%s>;" % (cls, model.instantiate))
    s("")
    s("}  // namespace %s" % model.namespace)
    return h.text(), s.text()


def write_output(path, text):
    directory = os.path.dirname(path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--input", action="append", required=True,
                        help="description file (repeatable with --check-only)")
    parser.add_argument("--header")
    parser.add_argument("--source")
    parser.add_argument("--check-only", action="store_true",
                        help="check the descriptions and write nothing")
    args = parser.parse_args(argv)
    if not args.check_only and len(args.input) != 1:
        sys.stderr.write("regmapgen: error: one --input per generation\n")
        return 2
    failed = False
    outputs = None
    for path in args.input:
        try:
            model = build_model(path)
            outputs = generate(model, os.path.basename(path))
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
