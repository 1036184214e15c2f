"""Text of a .regmap description: its sections, key = value lines and pipe tables, and the
cells of those tables (numbers, bit ranges, orders, access words)."""

import re

from regmap_common import fail

# ---------------------------------------------------------------------------------------
# The text: sections, key = value lines and pipe tables
# ---------------------------------------------------------------------------------------


class Row(dict):
    """One table row: column name -> cell text, plus where it came from."""

    def __init__(self, where, cells):
        super().__init__(cells)
        self.where = where

    def cell(self, name, default=""):
        value = self.get(name)
        return default if value is None else value


class _Reader:
    """State of one pass over a description file."""

    def __init__(self):
        self.sections = {}
        self.current = None
        self.header = None

    def line(self, where, stripped):
        if stripped.startswith("[") and stripped.endswith("]"):
            self.section(where, stripped[1:-1].strip())
        elif self.current is None:
            fail(where, "text before the first section")
        elif self.current == "map":
            self.map_entry(where, stripped)
        else:
            self.table_row(where, stripped)

    def section(self, where, name):
        if name in self.sections:
            fail(where, "section [%s] appears twice" % name)
        self.sections[name] = {} if name == "map" else []
        self.current = name
        self.header = None

    def map_entry(self, where, stripped):
        if "=" not in stripped:
            fail(where, "expected 'key = value'")
        key, value = stripped.split("=", 1)
        key = key.strip()
        if key in self.sections["map"]:
            fail(where, "key '%s' given twice" % key)
        self.sections["map"][key] = (value.strip(), where)

    def table_row(self, where, stripped):
        cells = [c.strip() for c in stripped.split("|")]
        if self.header is None:
            if len(set(cells)) != len(cells):
                fail(where, "duplicate column name")
            self.header = cells
            return
        if len(cells) != len(self.header):
            fail(where, "row has %d cells, the header has %d" % (len(cells), len(self.header)))
        self.sections[self.current].append(Row(where, dict(zip(self.header, cells))))


def read_description(path):
    """The sections of a description: {'map': {key: (value, where)}, table: [Row, ...]}."""
    reader = _Reader()
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split("#", 1)[0].rstrip()
            if line.strip():
                reader.line("%s:%d" % (path, number), line.strip())
    return reader.sections


# ---------------------------------------------------------------------------------------
# Table columns
# ---------------------------------------------------------------------------------------

CXX_NAME = r"[A-Za-z_][A-Za-z0-9_]*"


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


# ---------------------------------------------------------------------------------------
# Cells
# ---------------------------------------------------------------------------------------

def parse_int(text, where, what):
    text = text.strip().replace("_", "")
    try:
        return int(text, 0)
    except ValueError:
        fail(where, "%s '%s' is not a number" % (what, text))


def parse_bits(text, where):
    """'0-31', '31-0', 'bits 31-0', 'bit 5', '5' -> (lsb, width)."""
    t = re.sub(r"^bits?\s+", "", text.strip())
    m = re.fullmatch(r"(\d+)\s*-\s*(\d+)", t)
    if m:
        lo, hi = sorted((int(m.group(1)), int(m.group(2))))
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


ACCESS_WORDS = {
    "ro": "RO",
    "rw": "RW",
    "w": "W",
    "strobe-only": "DRW",
    "rw direct": "DRW",
    "wo direct": "WT",
    "ro direct": "DRO",
}
ACCESS_NOTES = (
    (r"(.+?),\s*keep mask\s+(0x[0-9A-Fa-f]+)", "keep", lambda g: int(g, 16)),
    (r"(.+?),\s*strobe bit\s+(\d+)", "strobe-bit", int),
    (r"(.+?),\s*strobe", "strobe", None),
)


def parse_access(cell, family, where):
    """The access words of the register tables -> (kind, note); the note is ('keep', mask),
    ('strobe-bit', bit), ('strobe', None) or None."""
    text = cell.strip()
    note = None
    for pattern, name, convert in ACCESS_NOTES:
        m = re.fullmatch(pattern, text)
        if m:
            text, note = m.group(1).strip(), (name, convert(m.group(2)) if convert else None)
    if text == "wo":
        return _write_only_kind(family, where), note
    if text not in ACCESS_WORDS:
        fail(where, "access '%s' not understood" % cell)
    return ACCESS_WORDS[text], note


def _write_only_kind(family, where):
    if family == "timing":
        return "WT"
    if family == "board":
        return "W"
    fail(where, "access 'wo' has no meaning in a %s map" % family)
