"""Check step of the register-map generator: every value that can be derived from the basic
facts of a parsed Model (register IDs, field IDs, masks, field types, accepted operations,
cleared-after-write bits, orders, window extents, counts) is recomputed and compared with
the transcribed value. A mismatch stops the generator with the file and line."""

from regmap_common import (OPS_OF_KIND, READ_ONLY_KINDS, SOFT_KINDS, WRITTEN_SOFT_KINDS,
                           expected_field_id, expected_register_id, fail, field_type_of_width,
                           full_mask)
import regmap_field_flags
import regmap_groups
import regmap_members
from regmap_counts import id_counts
from regmap_parse import map_where
from regmap_positions import check_address_indexes, shape_counts


def check_model(model, load_member):
    """Checks `model` and fills in its derived orders. `load_member(path)` returns the
    checked Model of a member map's description."""
    check_map_settings(model)
    for r in model.records:
        check_record(model, r)
    for f in model.fields:
        check_field(f)
    check_enum_lists(model)
    check_unique_ids(model)
    for r in model.records:
        check_record_fields(r)
    check_instances_alike(model)
    check_address_indexes(model)
    check_enum_uses(model)
    model.flush_order = derive_order(model, "flush", WRITTEN_SOFT_KINDS)
    model.refresh_order = derive_order(model, "refresh", ("RO", "RW"))
    check_window(model, load_member)
    regmap_members.check(model, load_member)
    check_counts(model)


def check_map_settings(model):
    path = model.path
    regmap_groups.check(model)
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


# ---------------------------------------------------------------------------------------
# Records and fields against their transcribed values
# ---------------------------------------------------------------------------------------

def check_keep_note(r):
    """The note of the access cell (keep mask, strobe, strobe bit) against the keep column."""
    if not r.note:
        return
    what, value = r.note
    full = full_mask(r.width)
    if what == "keep" and value != r.keep:
        fail(r.where, "access says keep mask 0x%X, keep column 0x%X" % (value, r.keep))
    if what == "strobe" and r.keep != 0:
        fail(r.where, "a strobe register keeps nothing: keep mask must be 0")
    if what == "strobe-bit" and r.keep != full & ~(1 << value):
        fail(r.where, "strobe bit %d needs keep mask 0x%X" % (value, full & ~(1 << value)))


def check_record(model, r):
    check_keep_note(r)
    if r.kind not in WRITTEN_SOFT_KINDS and r.keep != full_mask(r.width):
        fail(r.where, "only a written register with soft copy has a keep mask")
    if r.id is not None and r.id != expected_register_id(model, r):
        fail(r.where, "register ID 0x%08X, but key 0x%X and access give 0x%08X"
             % (r.id, r.key, expected_register_id(model, r)))
    if r.window_address is not None and r.window_address != model.nominal_base + r.offset:
        fail(r.where, "window address 0x%X, expected 0x%X"
             % (r.window_address, model.nominal_base + r.offset))


def check_field_claims(f):
    """Mask, field type and rule as transcribed, against the bits and the register."""
    if f.transcribed_mask is not None and f.transcribed_mask != f.mask:
        fail(f.where, "mask 0x%X, but bits give 0x%X" % (f.transcribed_mask, f.mask))
    if f.transcribed_type is not None and f.transcribed_type != field_type_of_width(f.width):
        fail(f.where, "field type %d, but %d bits give %d"
             % (f.transcribed_type, f.width, field_type_of_width(f.width)))
    if f.claim == "read-only" and f.record.kind not in READ_ONLY_KINDS:
        fail(f.where, "rule read-only on a field of a writable register")
    if isinstance(f.claim, int) and f.claim != f.width:
        fail(f.where, "rule 'low %d bits', but the field has %d bits" % (f.claim, f.width))


def check_field(f):
    check_field_claims(f)
    regmap_field_flags.check(f)
    r = f.record
    expected = expected_field_id(r, f.lsb)
    if f.id != expected:
        fail(f.where, "field ID 0x%08X, but register key 0x%X, bit %d and access give 0x%08X"
             % (f.id, r.key, f.lsb, expected))
    expected_ops = set(OPS_OF_KIND[r.kind])
    if f.transcribed_ops is not None and f.transcribed_ops != expected_ops:
        fail(f.where, "operations %s, but a %s register's field takes %s"
             % (",".join(sorted(f.transcribed_ops)), r.kind, ",".join(sorted(expected_ops))))


def check_enum_lists(model):
    for name, enumerators in model.enums:
        seen = set()
        for enumerator, _ in enumerators:
            if enumerator in seen:
                fail(model.path, "enumerator %s repeated in %s" % (enumerator, name))
            seen.add(enumerator)


def check_unique_ids(model):
    """Register IDs (with their aliases) and field IDs are unique in the map."""
    seen = {}
    for r in model.records:
        if r.id is None:
            if r.alias:
                fail(r.where, "a register without ID has no alias")
            continue
        for i in [r.id] + ([r.id | 0x40000000] if r.alias else []):
            if i in seen:
                fail(r.where, "register ID 0x%08X also belongs to %s" % (i, seen[i].type))
            seen[i] = r
    seen_fields = {}
    for f in model.fields:
        if f.id in seen_fields:
            fail(f.where, "field ID 0x%08X appears twice" % f.id)
        seen_fields[f.id] = f


def check_field_layout(r):
    """Fields lie inside the register, do not overlap, and stay in the format when they can."""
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


def check_strobes(r):
    """The fields marked as strobes are exactly the bits that the keep mask clears (a
    register without fields may clear any bits)."""
    cleared = full_mask(r.width) & ~r.keep
    strobes = 0
    for f in r.fields:
        if f.strobe:
            strobes |= f.mask
    if r.fields and strobes != cleared:
        fail(r.where, "keep mask 0x%X clears 0x%X, the strobe fields cover 0x%X"
             % (r.keep, cleared, strobes))
    if strobes and r.kind not in WRITTEN_SOFT_KINDS:
        fail(r.where, "strobe fields need a written register with soft copy")


def check_record_fields(r):
    r.fields.sort(key=lambda f: f.lsb)
    check_field_layout(r)
    if r.field_count is not None and r.field_count != len(r.fields):
        fail(r.where, "%s has %d fields, the description gives %d"
             % (r.type, len(r.fields), r.field_count))
    if len(r.fields) > 64:
        fail(r.where, "more than 64 fields")
    check_strobes(r)


def field_shape(r):
    return [(f.lsb, f.width, f.rule, f.name, f.enum) for f in r.fields]


def check_instances_alike(model):
    """Instances of one type look alike: they share one nested type."""
    for type_name, records in model.types.items():
        first = records[0]
        for r in records[1:]:
            if (r.kind, r.width, r.keep, r.reset) != (first.kind, first.width, first.keep, first.reset):
                fail(r.where, "instances of %s differ in access, width, keep or reset" % type_name)
            if field_shape(r) != field_shape(first):
                fail(r.where, "instances of %s differ in their fields" % type_name)
        names = [f.name for f in first.fields if f.name]
        if len(names) != len(set(names)):
            fail(first.where, "two fields of %s share a name" % type_name)


def check_enum_uses(model):
    enum_names = {name for name, _ in model.enums}
    for f in model.fields:
        if f.enum and f.enum not in enum_names:
            fail(f.where, "enum %s is not in [enums]" % f.enum)
        if f.enum and not f.name:
            fail(f.where, "an enum-typed field needs a name")
    if model.enums and not model.enum_namespace:
        fail(model.path, "enums need 'enum_namespace'")


# ---------------------------------------------------------------------------------------
# Whole-map orders, the window and the counts
# ---------------------------------------------------------------------------------------

def derive_order(model, which, kinds):
    """The records of flushRegMap or refreshRegMap: by the ordinals of the column, every 'yes'
    in declaration order, or (no column) every eligible record in declaration order."""
    marks = [(r, getattr(r, which + "_mark")) for r in model.records]
    if all(m is None for _, m in marks):
        return [r for r in model.records if r.kind in kinds]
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


def check_window(model, load_member):
    """The accessor window covers every register and every member map's register."""
    if model.access_path != "memory" or model.window_size is None:
        return
    for r in model.records:
        last = model.nominal_base + r.offset + r.width // 8 - 1
        if last >= model.window_size:
            fail(r.where, "register ends at 0x%X, beyond the window's mapped size 0x%X"
                 % (last, model.window_size))
    for sub in model.submaps:
        member = load_member(sub["description"])
        if member.cls != sub["class"] or member.access_path != model.access_path:
            fail(sub["where"], "the member map's description is of another class or path")
        extent = max(r.offset + r.width // 8 for r in member.records)
        last = sub["base"] + extent - 1
        if last >= model.window_size:
            fail(sub["where"], "member map ends at 0x%X, beyond the window's mapped size 0x%X"
                 % (last, model.window_size))


def derive_counts(model):
    with_id = [r for r in model.records if r.id is not None]

    def ids_taking(op):
        return len([r for r in with_id if op in OPS_OF_KIND[r.kind]])

    counts = shape_counts(model)
    counts.update({
        "records": len(model.records),
        "register_ids": len(with_id),
        "fields": len(model.fields),
        "flush": len(model.flush_order),
        "refresh": len(model.refresh_order),
        "dirty": len([r for r in model.records if r.kind in SOFT_KINDS]),
        "get": ids_taking("get"),
        "set": ids_taking("set"),
        "read": ids_taking("read"),
        "write": ids_taking("write"),
        "flush_ids": len([r for r in with_id if r.kind in ("RW", "W", "WT", "DRW")]),
        "refresh_ids": len([r for r in with_id if r.kind in ("RO", "RW")]),
        "set_fields": len([f for f in model.fields if "set" in f.ops]),
        "ro_fields": len([f for f in model.fields if f.record.kind in READ_ONLY_KINDS]),
        "flag_fields": len([f for f in model.fields if f.width == 1 and f.rule == "flag"]),
    })
    return counts


def check_counts(model):
    computed = derive_counts(model)
    computed.update(id_counts(model))
    where = map_where(model, "counts")
    for key, value in model.counts.items():
        if key not in computed:
            fail(where, "unknown count '%s' (known: %s)" % (key, ", ".join(sorted(computed))))
        if computed[key] != value:
            fail(where, "count %s is %d, the description gives %d" % (key, computed[key], value))
