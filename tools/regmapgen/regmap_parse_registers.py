"""The [registers] table of a .regmap description -> the model's records and members: each row's
facts (type, member, access, width, offset, key, reset, keep, instances, ID, orders), one record
per instance, and the C++ member of each type."""

import re

from regmap_common import SOFT_KINDS, Record, fail, full_mask
from regmap_positions import (keep_from_clear, members_by_offset, note_address_index,
                              rows_in_declaration_order)
import regmap_groups
from regmap_text import (CXX_NAME, check_columns, parse_access, parse_int, parse_ordinal,
                         require_columns)

REGISTER_COLUMNS = {"type", "member", "inst", "stride", "offset", "key", "id", "width", "access",
                    "reset", "keep", "flush", "refresh", "alias", "window_address", "fields",
                    "pos", "addr_inst", "clear",
                    regmap_groups.COLUMN}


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
