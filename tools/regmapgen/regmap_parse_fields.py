"""The [fields] and [enums] tables of a .regmap description -> the model's fields and enums: each
field row's facts (register, bits, transcribed mask, type and operations, one-bit rule, ID, name,
enum, flags), one field per record it applies to, and the enums with their value ranges."""

import re

from regmap_common import FIELD_OPERATIONS, OPS_OF_KIND, Field, fail, full_mask
from regmap_positions import resolve_at_offset
import regmap_field_flags
from regmap_text import CXX_NAME, check_columns, parse_bits, parse_int, require_columns

FIELD_COLUMNS = {"register", "bits", "mask", "id", "type", "rule", "ops", "strobe", "name",
                 "enum", "error", "role", "getter"} | regmap_field_flags.COLUMNS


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
