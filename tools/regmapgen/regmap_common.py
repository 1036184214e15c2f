"""What the parse, check and emit steps of the register-map generator share: the error they
raise, the access kinds, the model objects and the bit arithmetic of IDs."""

FAMILIES = ("bridge", "timing", "board")
KINDS = ("RO", "RW", "W", "WT", "DRW", "DRO")
SOFT_KINDS = ("RO", "RW", "W")
READ_ONLY_KINDS = ("RO", "DRO")
WRITTEN_SOFT_KINDS = ("RW", "W")
FIELD_OPERATIONS = ("get", "set", "read", "write")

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


class Field:
    """One field of one register record."""


class Record:
    """One register record (one instance of a register type)."""


class Model:
    """One parsed description: the [map] settings, the records, the fields and the enums."""


def rev6(position):
    """The six-bit reversal of a bit position, as it appears in bits 24-29 of a field ID."""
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


def full_mask(width):
    return (1 << width) - 1


def expected_register_id(model, record):
    expected = 0x80000000 | record.key
    if model.family != "board" and record.kind in READ_ONLY_KINDS:
        expected |= 0x40000000
    return expected


def expected_field_id(record, lsb):
    expected = (rev6(lsb) << 24) | record.key
    if record.kind in READ_ONLY_KINDS:
        expected |= 0x40000000
    return expected
