"""Maps whose registers are transcribed in word order, with their declaration positions apart.

A [registers] table may carry these columns:
- `pos`: the register's position in the declaration order (0..N-1). The rows may then stand in
  any order (word order, as a register table lists them); the records, and the whole-map
  operations, follow `pos`. `inst` then counts the instances of a type in declaration order.
- `addr_inst`: the instance index of a repeated type counted in word order; checked against
  the offsets. Both indexes stay in the data; the generated members are named by offset.
- `clear`: the bits cleared in the soft copy after a successful write (the complement of a
  keep mask; both may be given, and must agree).

[map] key `members = offset` names the member of each register of a repeated type
`<Member>_0x<offset>` (three hex digits, word offsets) in declaration order, and generates for
such a type `<Member>At(wordOffset)`, the register of the type at a word offset or nullptr.
[fields] may then name a register `tType@0x180`: the instance of the type at that offset.

Shape counts (`counts` keys, see shape_counts) are derived here too."""

import re

from regmap_common import READ_ONLY_KINDS, WRITTEN_SOFT_KINDS, fail, full_mask
from regmap_text import parse_int

# ---------------------------------------------------------------------------------------
# Parse: declaration order, clear masks, members by offset
# ---------------------------------------------------------------------------------------


def rows_in_declaration_order(model, rows):
    """The [registers] rows sorted by their `pos` cells (unchanged without a `pos` column)."""
    if not rows or "pos" not in rows[0]:
        return rows
    positions = []
    for row in rows:
        positions.append((parse_int(row["pos"], row.where, "declaration position"), row))
    numbers = sorted(p for p, _ in positions)
    if numbers != list(range(len(rows))):
        fail(model.path, "declaration positions are not 0..%d, each once" % (len(rows) - 1))
    return [row for _, row in sorted(positions, key=lambda item: item[0])]


def keep_from_clear(row, width, keep, keep_given):
    """The keep mask of a row that gives `clear` (the bits cleared after a write)."""
    cell = row.cell("clear")
    if not cell:
        return keep
    clear = parse_int(cell, row.where, "cleared-after-write mask")
    if clear & ~full_mask(width):
        fail(row.where, "cleared-after-write mask 0x%X is wider than the register" % clear)
    if keep_given and keep != full_mask(width) & ~clear:
        fail(row.where, "keep mask 0x%X and cleared-after-write mask 0x%X disagree" % (keep, clear))
    return full_mask(width) & ~clear


def note_address_index(record, row):
    cell = row.cell("addr_inst")
    record.addr_index = parse_int(cell, row.where, "word-order index") if cell else None


def offset_member_name(member, offset):
    return "%s_0x%03X" % (member, offset)


def members_by_offset(model):
    """With `members = offset`: one member per register in declaration order, those of a
    repeated type named by their offset."""
    if model.member_names != "offset":
        return
    members = []
    for r in model.records:
        repeated = len(model.types[r.type]) > 1
        name = offset_member_name(r.member, r.offset) if repeated else r.member
        members.append((r.type, name, None, r.index))
    model.members = members


def resolve_at_offset(model, text, where):
    """'tType@0x180' -> [the record of the type at that offset], or None for other text."""
    m = re.fullmatch(r"\s*([A-Za-z_][A-Za-z0-9_]*)\s*@\s*(0x[0-9A-Fa-f]+)\s*", text)
    if not m:
        return None
    offset = int(m.group(2), 16)
    found = [r for r in model.types.get(m.group(1), []) if r.offset == offset]
    if not found:
        fail(where, "no register %s at offset 0x%X" % (m.group(1), offset))
    return found


# ---------------------------------------------------------------------------------------
# Check: word-order indexes
# ---------------------------------------------------------------------------------------


def check_address_indexes(model):
    """`addr_inst` of every instance of a repeated type is its index in word order."""
    for type_name, records in model.types.items():
        by_offset = sorted(records, key=lambda r: (r.offset, r.index))
        for index, r in enumerate(by_offset):
            given = getattr(r, "addr_index", None)
            if given is None:
                if len(records) > 1 and model.member_names == "offset":
                    fail(r.where, "%s is repeated: give its word-order index" % type_name)
                continue
            if given != index:
                fail(r.where, "%s at 0x%X is instance %d in word order, the description gives %d"
                     % (type_name, r.offset, index, given))


# ---------------------------------------------------------------------------------------
# Counts of the map's shape
# ---------------------------------------------------------------------------------------


def _width_class(width):
    if width == 1:
        return "one_bit_fields"
    if width <= 8:
        return "byte_fields"
    if width <= 16:
        return "half_word_fields"
    return "word_fields"


def _type_counts(model):
    kinds = {t: records[0].kind for t, records in model.types.items()}
    return {
        "types": len(model.types),
        "repeated_types": len([t for t, rs in model.types.items() if len(rs) > 1]),
        "writable_types": len([k for k in kinds.values() if k in WRITTEN_SOFT_KINDS]),
        "readable_types": len([k for k in kinds.values() if k in ("RO", "RW")]),
        "write_only_types": len([k for k in kinds.values() if k == "W"]),
        "read_write_types": len([k for k in kinds.values() if k == "RW"]),
        "read_only_types": len([k for k in kinds.values() if k == "RO"]),
        "named_writers": len([f for rs in model.types.values() for f in rs[0].fields
                              if f.name and rs[0].kind in WRITTEN_SOFT_KINDS]),
    }


def _record_counts(model):
    words = {}
    for r in model.records:
        words.setdefault(r.offset, []).append(r)
    singles = [r for r in model.records if len(r.fields) == 1]
    return {
        "words": len(words),
        "shared_words": len([rs for rs in words.values() if len(rs) == 2]),
        "twice_written_words": len([rs for rs in words.values()
                                    if len([r for r in rs if r.kind in WRITTEN_SOFT_KINDS]) == 2]),
        "read_write_registers": len([r for r in model.records if r.kind == "RW"]),
        "write_only_registers": len([r for r in model.records if r.kind == "W"]),
        "read_only_registers": len([r for r in model.records if r.kind in READ_ONLY_KINDS]),
        "cleared_registers": len([r for r in model.records if r.keep != full_mask(r.width)]),
        "single_field_registers": len(singles),
        "whole_word_single_fields": len([r for r in singles if r.fields[0].width == 32]),
        "index_differences": len([r for r in model.records
                                  if getattr(r, "addr_index", None) is not None
                                  and r.addr_index != r.array_index]),
    }


def _field_counts(model):
    counts = {"one_bit_fields": 0, "byte_fields": 0, "half_word_fields": 0, "word_fields": 0}
    for f in model.fields:
        counts[_width_class(f.width)] += 1
    settable_bits = [f for f in model.fields if "set" in f.ops and f.width == 1]
    counts.update({
        "named_fields": len([f for f in model.fields if f.name]),
        "cleared_fields": len([f for f in model.fields if f.mask & ~f.record.keep]),
        "stb_fields": len([f for f in model.fields if f.name and f.name.endswith("Stb")]),
        "settable_one_bit_fields": len(settable_bits),
        "settable_flags": len([f for f in settable_bits if f.rule == "flag"]),
        "read_field_ids": len([f for f in model.fields if "read" in f.ops]),
    })
    return counts


def shape_counts(model):
    """Counts of types, words and fields that a register table states."""
    counts = _type_counts(model)
    counts.update(_record_counts(model))
    counts.update(_field_counts(model))
    return counts


# ---------------------------------------------------------------------------------------
# Emit: look-ups by word offset
# ---------------------------------------------------------------------------------------


def repeated_types(model):
    """(type, member) of every repeated type of a map with `members = offset`."""
    if model.member_names != "offset":
        return []
    return [(t, rs[0].member) for t, rs in model.types.items() if len(rs) > 1]


def emit_lookup_declarations(model, h):
    lookups = repeated_types(model)
    if not lookups:
        return
    h("   // The register of a repeated type at a word offset; nullptr when none of the type lies")
    h("   // there.")
    for type_name, member in lookups:
        h("   %s* %sAt(uint32_t wordOffset);" % (type_name, member))
    h("")


def emit_lookup_definitions(model, s):
    for type_name, member in repeated_types(model):
        records = sorted(model.types[type_name], key=lambda r: r.offset)
        s("")
        s("%s::%s* %s::%sAt(uint32_t wordOffset)" % (model.cls, type_name, model.cls, member))
        s("{")
        s("   switch (wordOffset)")
        s("   {")
        for r in records:
            s("      case 0x%03Xu:" % r.offset)
            s("         return &%s;" % offset_member_name(member, r.offset))
        s("      default:")
        s("         return nullptr;")
        s("   }")
        s("}")


def member_comment(model, type_name, member):
    """A comment naming both indexes of a member of a repeated type, or ''."""
    if model.member_names != "offset":
        return ""
    for r in model.types[type_name]:
        if offset_member_name(r.member, r.offset) == member:
            return "  // [%d] in declaration order, #%d in word order" % (r.array_index,
                                                                        r.addr_index)
    return ""
