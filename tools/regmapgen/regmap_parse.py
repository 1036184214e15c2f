"""Parse step of the register-map generator: a .regmap description file -> a Model.

This step reads the text (regmap_text.py), understands every cell and builds the records,
fields and enums. It refuses text it cannot understand; whether the transcribed values agree
with the values derived from the basic facts is the check step's business (regmap_check.py)."""

import os
import re

from regmap_common import (FAMILIES, FIELD_OPERATIONS, OPS_OF_KIND, SOFT_KINDS, Field, Model,
                           Record, fail, full_mask)
from regmap_positions import (keep_from_clear, members_by_offset, note_address_index,
                              resolve_at_offset, rows_in_declaration_order)
import regmap_field_flags
import regmap_groups
import regmap_members
from regmap_text import parse_access, parse_bits, parse_int, parse_ordinal, read_description

REGISTER_COLUMNS = {"type", "member", "inst", "stride", "offset", "key", "id", "width", "access",
                    "reset", "keep", "flush", "refresh", "alias", "window_address", "fields",
                    "pos", "addr_inst", "clear",
                    regmap_groups.COLUMN}
FIELD_COLUMNS = {"register", "bits", "mask", "id", "type", "rule", "ops", "strobe", "name",
                 "enum", "error", "role", "getter"} | regmap_field_flags.COLUMNS
CXX_NAME = r"[A-Za-z_][A-Za-z0-9_]*"

# ---------------------------------------------------------------------------------------
# [map]
# ---------------------------------------------------------------------------------------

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


def choice(model, key, choices, message, default=None):
    value = map_value(model, key, default, required=default is None)
    if value not in choices:
        fail(map_where(model, key), message)
    return value


def parse_map_settings(model):
    model.cls = map_value(model, "class", required=True)
    model.template = map_value(model, "template")
    model.instantiate = map_value(model, "instantiate", "0u")
    model.namespace = map_value(model, "namespace", required=True)
    model.library = map_value(model, "library", required=True)
    model.header = map_value(model, "header", required=True)
    model.family = choice(model, "family", FAMILIES,
                          "family must be one of %s" % ", ".join(FAMILIES))
    model.access_path = choice(model, "access", ("memory", "frontend"),
                               "access must be memory or frontend")
    model.version = map_value(model, "version", required=True)
    model.one_bit = choice(model, "one_bit", ("flag", "plain"), "one_bit must be flag or plain")
    model.windowed = yes_no(model, "windowed", model.family != "bridge")
    model.reinitialize = yes_no(model, "reinitialize", model.family != "bridge")
    model.read_out_of_window_zero = choice(
        model, "read_out_of_window", ("softcopy", "zero"),
        "read_out_of_window must be softcopy or zero", "softcopy") == "zero"
    model.member_names = choice(model, "members", ("type", "offset"),
                                "members must be type or offset", "type")
    model.enum_namespace = map_value(model, "enum_namespace")
    parse_registered(model)
    model.description_text = map_value(model, "description", "")
    model.nominal_base = parse_int(map_value(model, "nominal_base", "0"),
                                   map_where(model, "nominal_base"), "nominal_base")
    parse_window(model)
    parse_lines(model)
    parse_submaps(model)
    parse_counts(model)
    unknown = set(model.raw_map) - model.used_keys
    if unknown:
        fail(model.path, "unknown [map] keys: %s" % ", ".join(sorted(unknown)))


def parse_registered(model):
    """The names the map is registered under for access by name, as the driver registers it:
    'none' (also when left out), or double-quoted names separated by commas."""
    text = map_value(model, "registered", "none").strip()
    where = map_where(model, "registered")
    model.registered_names = []
    if text == "none":
        return
    rest = text
    while True:
        m = re.match(r'\s*"([^"]+)"\s*', rest)
        if not m:
            fail(where, "registered must be 'none' or double-quoted names separated by commas")
        model.registered_names.append(m.group(1))
        rest = rest[m.end():]
        if not rest:
            break
        if not rest.startswith(","):
            fail(where, "registered must be 'none' or double-quoted names separated by commas")
        rest = rest[1:]
    if len(set(model.registered_names)) != len(model.registered_names):
        fail(where, "registered names a map twice")


def parse_window(model):
    model.window_offset = None
    model.window_size = None
    window = map_value(model, "window")
    if window is None:
        return
    where = map_where(model, "window")
    parts = window.split()
    if len(parts) != 2:
        fail(where, "window is '<BAR offset or -> <mapped size>'")
    if parts[0] != "-":
        model.window_offset = parse_int(parts[0], where, "window offset")
    model.window_size = parse_int(parts[1], where, "window size")


def key_values(text, where, message):
    """'a=1 b=2' -> [('a', '1'), ('b', '2')]; fails with `message` on an item without '='."""
    pairs = []
    for item in text.split():
        if "=" not in item:
            fail(where, message % item if "%s" in message else message)
        pairs.append(tuple(item.split("=", 1)))
    return pairs


def parse_lines(model):
    model.lines = {}
    lines = map_value(model, "lines")
    if not lines:
        return
    where = map_where(model, "lines")
    for op, number in key_values(lines, where, "lines are 'op=number'"):
        if op not in ("get", "set", "read", "write", "flush", "refresh", "format"):
            fail(where, "unknown operation '%s'" % op)
        model.lines[op] = parse_int(number, where, "line")


def parse_counts(model):
    model.counts = {}
    counts = map_value(model, "counts")
    if not counts:
        return
    where = map_where(model, "counts")
    for k, v in key_values(counts, where, "counts are 'name=number'"):
        model.counts[k] = parse_int(v, where, "count")


SUBMAP_OPERATIONS = {"flush", "refresh", "dirty", "reinitialize"}


def parse_submaps(model):
    model.submaps = []
    index = 1
    while True:
        key = "submap" if index == 1 else "submap%d" % index
        value = map_value(model, key)
        if value is None:
            return
        model.submaps.append(parse_submap(model, value, map_where(model, key)))
        index += 1


def parse_submap(model, value, where):
    parts = value.split()
    if len(parts) < 3:
        fail(where, "submap is '<member> <class> <header> base=.. start=.. size=.. ops=..'")
    sub = {"member": parts[0], "class": parts[1], "header": parts[2]}
    sub.update(key_values(" ".join(parts[3:]), where, "submap option '%s' is not key=value"))
    for k in ("base", "start", "size", "ops"):
        if k not in sub:
            fail(where, "submap lacks %s=" % k)
    for k in ("base", "start", "size"):
        sub[k] = parse_int(sub[k], where, k)
    ops = set(sub["ops"].split(","))
    if ops - SUBMAP_OPERATIONS:
        fail(where, "unknown submap operations %s" % ", ".join(sorted(ops - SUBMAP_OPERATIONS)))
    sub["ops"] = ops
    sub["where"] = where
    if "description" not in sub:
        fail(where, "submap lacks description= (the member map's .regmap file)")
    sub["description"] = os.path.join(os.path.dirname(model.path), sub["description"])
    regmap_members.parse(sub, where)
    return sub


# ---------------------------------------------------------------------------------------
# [registers]
# ---------------------------------------------------------------------------------------

def check_columns(rows, known, section):
    for row in rows:
        unknown = set(row) - known
        if unknown:
            fail(row.where, "[%s] has unknown columns: %s" % (section, ", ".join(sorted(unknown))))
        return


def require_columns(row, columns, section):
    for column in columns:
        if column not in row:
            fail(row.where, "[%s] needs a '%s' column" % (section, column))


class RegisterRow:
    """The facts of one [registers] row, shared by every instance it describes."""


def parse_key(model, row, offset):
    where = row.where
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
    return key


def parse_reset(row, kind, width):
    where = row.where
    reset_cell = row.cell("reset")
    if reset_cell == "none":
        if kind in SOFT_KINDS:
            fail(where, "reset 'none' but the register has a soft copy")
        return 0
    reset = parse_int(reset_cell, where, "reset") if reset_cell else 0
    if kind not in SOFT_KINDS and reset_cell:
        fail(where, "a register without soft copy takes reset 'none'")
    if reset & ~full_mask(width):
        fail(where, "reset 0x%X is wider than the register" % reset)
    return reset


def parse_keep(row, width):
    keep_cell = row.cell("keep")
    keep = parse_int(keep_cell, row.where, "keep mask") if keep_cell else full_mask(width)
    if keep & ~full_mask(width):
        fail(row.where, "keep mask 0x%X is wider than the register" % keep)
    return keep_from_clear(row, width, keep, bool(keep_cell))


def parse_instances(model, row):
    """-> (count of a compressed array or None, instance number or None, stride)."""
    where = row.where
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
    if count is None:
        return count, instance, 0
    if not row.cell("stride"):
        fail(where, "a compressed array needs a stride")
    stride = parse_int(row["stride"], where, "stride")
    if model.family == "board":
        fail(where, "board maps list each instance with its own key")
    return count, instance, stride


def parse_register_row(model, row):
    where = row.where
    require_columns(row, ("type", "offset", "id", "width", "access"), "registers")
    f = RegisterRow()
    f.row = row
    f.type = row["type"]
    if not re.fullmatch(CXX_NAME, f.type):
        fail(where, "type '%s' is not a C++ name" % f.type)
    f.member = row.cell("member") or (f.type[1:] if f.type.startswith("t") else f.type)
    f.kind, f.note = parse_access(row["access"], model.family, where)
    f.width = parse_int(row["width"], where, "width")
    if f.width not in (8, 16, 32, 64):
        fail(where, "width must be 8, 16, 32 or 64")
    f.offset = parse_int(row["offset"], where, "offset")
    f.key = parse_key(model, row, f.offset)
    f.reset = parse_reset(row, f.kind, f.width)
    f.keep = parse_keep(row, f.width)
    f.count, f.instance, f.stride = parse_instances(model, row)
    f.id = None if row["id"] == "none" else parse_int(row["id"], where, "register ID")
    f.flush_mark = parse_ordinal(row.cell("flush"), where)
    f.refresh_mark = parse_ordinal(row.cell("refresh"), where)
    f.alias = row.cell("alias") == "yes"
    f.group = regmap_groups.parse(row)
    if f.alias and model.family != "board":
        fail(where, "only board maps give a register a second ID with bit 30")
    f.field_count = parse_int(row["fields"], where, "field count") if row.cell("fields") else None
    f.window_address = (parse_int(row["window_address"], where, "window address")
                        if row.cell("window_address") else None)
    return f


def add_member(model, facts):
    """Notes the C++ member of a row: a single register, a compressed array, or one more
    instance of a type (other rows may lie between; instances may come in any order as long
    as each is listed once and together they number 0 to N-1)."""
    where = facts.row.where
    type_name = facts.type
    if facts.instance is None:
        if type_name in model.types:
            fail(where, "type %s is listed twice" % type_name)
        model.members.append([type_name, facts.member, facts.count, len(model.records)])
        return
    entry = model.instanced.get(type_name)
    if entry is None:
        if type_name in model.types:
            fail(where, "type %s is listed once alone and once by instance" % type_name)
        entry = [type_name, facts.member, 0, len(model.records)]
        model.members.append(entry)
        model.instanced[type_name] = entry
    elif facts.member != entry[1]:
        fail(where, "instances of %s name two members" % type_name)
    if facts.instance in [r.array_index for r in model.types.get(type_name, [])]:
        fail(where, "instance %d of %s is listed twice" % (facts.instance, type_name))
    entry[2] += 1


def make_record(facts, i):
    r = Record()
    r.where = facts.row.where
    r.type = facts.type
    r.member = facts.member
    r.array_index = i if facts.count is not None else facts.instance
    r.kind = facts.kind
    r.note = facts.note
    r.width = facts.width
    r.offset = facts.offset + i * facts.stride
    r.key = facts.key + i * facts.stride
    r.reset = facts.reset
    r.keep = facts.keep
    r.alias = facts.alias
    r.group = facts.group
    r.flush_mark = facts.flush_mark
    r.refresh_mark = facts.refresh_mark
    r.fields = []
    r.field_count = facts.field_count
    r.id = None if facts.id is None else facts.id + i * facts.stride
    r.window_address = facts.window_address
    return r


def build_records(model, rows):
    if not rows:
        fail(model.path, "no [registers] rows")
    check_columns(rows, REGISTER_COLUMNS, "registers")
    model.records = []
    model.types = {}      # type name -> list of records
    model.members = []    # (type, member name, count or None, first record index)
    model.instanced = {}  # type -> its member entry, for types listed by instance
    for row in rows_in_declaration_order(model, rows):
        facts = parse_register_row(model, row)
        add_member(model, facts)
        for i in range(facts.count if facts.count is not None else 1):
            r = make_record(facts, i)
            r.index = len(model.records)
            note_address_index(r, row)
            model.records.append(r)
            model.types.setdefault(r.type, []).append(r)
    model.members = [finish_member(model, *m) for m in model.members]
    members_by_offset(model)


def finish_member(model, type_name, member, count, first):
    """A member entry with the array length (None for a single register). The records of a
    type listed by instance are put in instance order, which must run 0 to N-1."""
    records = model.types[type_name]
    if records[0].array_index is not None and type_name in model.instanced:
        records.sort(key=lambda r: r.array_index)
        if [r.array_index for r in records] != list(range(len(records))):
            fail(records[0].where, "instances of %s do not number 0 to %d"
                 % (type_name, len(records) - 1))
    if count is None and len(records) == 1 and records[0].array_index is None:
        return (type_name, member, None, first)
    return (type_name, member, len(records), first)


# ---------------------------------------------------------------------------------------
# [fields]
# ---------------------------------------------------------------------------------------

def resolve_register(model, text, where):
    """'tType' (every instance of a compressed array), 'tType[k]' or 'tType@0x<offset>' -> the
    records the field row applies to."""
    at_offset = resolve_at_offset(model, text, where)
    if at_offset is not None:
        return at_offset
    m = re.fullmatch(r"(%s)\s*(?:\[\s*(\d+)\s*\])?" % CXX_NAME, text.strip())
    if not m:
        fail(where, "register '%s' not understood" % text)
    type_name = m.group(1)
    if type_name not in model.types:
        fail(where, "no register type %s" % type_name)
    records = model.types[type_name]
    if m.group(2) is None:
        return records
    k = int(m.group(2))
    if k >= len(records):
        fail(where, "%s has no instance %d" % (type_name, k))
    return [records[k]]


def parse_field_type(cell, where):
    """'2' or '2, not reported' -> (type, whether the format query reports the field)."""
    m = re.fullmatch(r"(\d)\s*(?:,\s*not reported.*)?", cell)
    if not m:
        fail(where, "field type '%s' not understood" % cell)
    return int(m.group(1)), "not reported" not in cell


def parse_field_ops(cell, where):
    """-> (set of operations or None when not transcribed, whether '(flag)' ends the cell)."""
    text = cell.strip()
    flag_mark = text.endswith("(flag)")
    if flag_mark:
        text = text[: -len("(flag)")].strip()
    if text == "all":
        return set(FIELD_OPERATIONS), flag_mark
    if not text:
        return None, flag_mark
    ops = {o.strip() for o in text.split(",") if o.strip()}
    unknown = ops - set(FIELD_OPERATIONS)
    if unknown:
        fail(where, "unknown operations %s" % ", ".join(sorted(unknown)))
    return ops, flag_mark


def parse_rule(cell, where):
    """-> (one-bit rule 'flag'/'plain'/None, strobe by the rule, 'read-only' or 'low N' or
    None as the rule's claim for the check step)."""
    text = cell.strip()
    if text in ("non-zero", "non-zero (strobe)", "flag"):
        return "flag", "strobe" in text, None
    if text in ("bit 0", "plain"):
        return "plain", False, None
    if text == "read-only":
        return None, False, "read-only"
    if not text:
        return None, False, None
    m = re.fullmatch(r"low (\d+) bits", text)
    if not m:
        fail(where, "rule '%s' not understood" % cell)
    return None, False, int(m.group(1))


def one_bit_rule(model, rule, flag_mark, width, where):
    if flag_mark:
        if rule == "plain":
            fail(where, "(flag) and a plain rule")
        rule = "flag"
    if rule is not None and width != 1:
        fail(where, "a flag or plain rule belongs to one-bit fields only")
    if width == 1 and rule is None:
        rule = model.one_bit
    return rule


class FieldRow:
    """The facts of one [fields] row, shared by every record it applies to."""


def parse_field_row(model, row):
    where = row.where
    require_columns(row, ("register", "bits", "id"), "fields")
    f = FieldRow()
    f.records = resolve_register(model, row["register"], where)
    f.lsb, f.width = parse_bits(row["bits"], where)
    if f.width > 32:
        fail(where, "fields are at most 32 bits wide")
    # Mask and field type follow from the bits: a table that gives them has them checked.
    f.mask = parse_int(row["mask"], where, "mask") if row.cell("mask") else None
    f.type, f.in_format = (parse_field_type(row["type"], where) if row.cell("type")
                           else (None, True))
    f.ops, flag_mark = parse_field_ops(row.cell("ops"), where)
    rule, rule_strobe, f.claim = parse_rule(row.cell("rule"), where)
    f.strobe = row.cell("strobe") == "yes" or rule_strobe
    f.rule = one_bit_rule(model, rule, flag_mark, f.width, where)
    f.id = parse_int(row["id"], where, "field ID")
    f.name = row.cell("name")
    if f.name and not re.fullmatch(CXX_NAME, f.name):
        fail(where, "field name '%s' is not a C++ name" % f.name)
    f.enum = row.cell("enum")
    f.error_value = row.cell("error")
    f.getter = row.cell("getter")
    if f.getter not in ("", "status"):
        fail(where, "getter '%s' not understood (status: get<Name> also takes the status)"
             % f.getter)
    if f.getter and not f.name:
        fail(where, "a getter needs a field name")
    regmap_field_flags.parse(row, f)
    return f


def make_field(facts, record, first, where):
    f = Field()
    f.where = where
    f.record = record
    f.lsb = facts.lsb
    f.width = facts.width
    f.mask = full_mask(facts.width) << facts.lsb
    f.transcribed_mask = facts.mask
    f.transcribed_type = facts.type
    f.transcribed_ops = facts.ops
    f.ops = set(OPS_OF_KIND[record.kind])
    f.claim = facts.claim
    f.rule = facts.rule
    f.strobe = facts.strobe
    f.in_format = facts.in_format
    f.name = facts.name
    f.enum = facts.enum
    f.error_value = facts.error_value
    f.getter = facts.getter
    regmap_field_flags.copy(facts, f)
    # A row over a compressed array gives instance 0's ID; the others follow by key.
    f.id = facts.id + (record.key - first.key)
    return f


def build_fields(model, rows):
    model.fields = []
    check_columns(rows, FIELD_COLUMNS, "fields")
    for row in rows:
        facts = parse_field_row(model, row)
        for r in facts.records:
            f = make_field(facts, r, facts.records[0], row.where)
            r.fields.append(f)
            model.fields.append(f)


# ---------------------------------------------------------------------------------------
# [enums]
# ---------------------------------------------------------------------------------------

def enum_values(row):
    """The (enumerator, value) pairs of one row; a value range 'a..b' expands '{n}'."""
    m = re.fullmatch(r"(\d+)\s*\.\.\s*(\d+)", row["value"])
    if not m:
        return [(row["enumerator"], parse_int(row["value"], row.where, "value"))]
    if "{n}" not in row["enumerator"]:
        fail(row.where, "a value range needs {n} in the enumerator")
    return [(row["enumerator"].replace("{n}", str(n)), n)
            for n in range(int(m.group(1)), int(m.group(2)) + 1)]


def build_enums(model, rows):
    model.enums = []   # (name, [(enumerator, value)])
    by_name = {}
    for row in rows:
        require_columns(row, ("enum", "enumerator", "value"), "enums")
        name = row["enum"]
        if name not in by_name:
            by_name[name] = []
            model.enums.append((name, by_name[name]))
        by_name[name].extend(enum_values(row))


# ---------------------------------------------------------------------------------------
# The whole description
# ---------------------------------------------------------------------------------------

def parse_model(path):
    """The Model of one description file, as transcribed (not yet checked)."""
    sections = read_description(path)
    model = Model()
    model.path = path
    model.raw_map = sections.get("map")
    if model.raw_map is None:
        fail(path, "no [map] section")
    model.used_keys = set()
    parse_map_settings(model)
    build_records(model, sections.get("registers", []))
    build_fields(model, sections.get("fields", []))
    build_enums(model, sections.get("enums", []))
    return model
