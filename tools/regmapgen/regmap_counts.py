"""Counts of the IDs a map accepts per operation and of its names, derived from a checked
Model for the `counts` key: register IDs with their bit-30 aliases plus the field IDs that
each operation by ID looks up, the typed field accessors (one per name and register type) and
the registers with fields (the other shape counts are regmap_positions.py's)."""

from regmap_common import OPS_OF_KIND


def _register_ids(r):
    if r.id is None:
        return 0
    return 2 if r.alias else 1


def _accepted(model, op):
    """Register IDs (aliases included) and field IDs that `op` (get, set, read, write) finds."""
    total = 0
    for r in model.records:
        if op not in OPS_OF_KIND[r.kind]:
            continue
        total += _register_ids(r)
        total += len([f for f in r.fields if not (op == "read" and f.read_refused)])
    return total


def id_counts(model):
    named = [f for f in model.fields if f.name]
    return {
        "aliases": len([r for r in model.records if r.alias]),
        "get_ids": _accepted(model, "get"),
        "set_ids": _accepted(model, "set"),
        "read_ids": _accepted(model, "read"),
        "write_ids": _accepted(model, "write"),
        "typed_fields": len({(f.record.type, f.name) for f in named}),
        "fielded_registers": len([r for r in model.records if r.fields]),
    }
