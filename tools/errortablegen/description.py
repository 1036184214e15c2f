"""Reading an error-table description (.errtable): sections of 'key = value' lines and pipe
tables, as the register-map descriptions have them."""

import re


class DescriptionError(Exception):
    pass


def fail(where, message):
    raise DescriptionError("%s: %s" % (where, message))


class Row(dict):
    """One table row: column name -> cell text, plus where it came from."""

    def __init__(self, where, cells):
        super().__init__(cells)
        self.where = where


KEY_SECTIONS = ("table",)


def read_description(path):
    """-> {section: {key: (value, where)} for key sections, [Row] for tables}."""
    sections = {}
    current = None
    header = None
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            where = "%s:%d" % (path, number)
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                current, header = open_section(sections, line[1:-1].strip(), where), None
                continue
            if current is None:
                fail(where, "text before the first section")
            if current in KEY_SECTIONS:
                add_key(sections[current], line, where)
                continue
            cells = [c.strip() for c in line.split("|")]
            if header is None:
                header = cells
                continue
            if len(cells) != len(header):
                fail(where, "row has %d cells, the header has %d" % (len(cells), len(header)))
            sections[current].append(Row(where, dict(zip(header, cells))))
    return sections


def open_section(sections, name, where):
    if name in sections:
        fail(where, "section [%s] appears twice" % name)
    sections[name] = {} if name in KEY_SECTIONS else []
    return name


def add_key(keys, line, where):
    if "=" not in line:
        fail(where, "expected 'key = value'")
    key, value = (part.strip() for part in line.split("=", 1))
    if key in keys:
        fail(where, "key '%s' given twice" % key)
    keys[key] = (value, where)


def parse_int(text, where, what):
    try:
        return int(text.strip().replace("_", ""), 0)
    except ValueError:
        fail(where, "%s '%s' is not a number" % (what, text))


def parse_range(text, where, what):
    """'641-642' or '16' -> list of ints (a run a-b runs upward from a to b)."""
    m = re.fullmatch(r"\s*(\d+)\s*(?:-\s*(\d+))?\s*", text)
    if not m:
        fail(where, "%s '%s' is not a number or a range a-b" % (what, text))
    first = int(m.group(1))
    last = int(m.group(2)) if m.group(2) else first
    if last < first:
        fail(where, "%s '%s' runs downward" % (what, text))
    return list(range(first, last + 1))


def parse_list(text, where, what):
    """'663, 665, 669' -> [663, 665, 669]."""
    return [parse_int(item, where, what) for item in text.split(",")]


def parse_counts(text, where):
    """'entries=59 codes=13' -> {'entries': 59, 'codes': 13}."""
    counts = {}
    for item in text.split():
        if "=" not in item:
            fail(where, "count '%s' is not name=value" % item)
        name, value = item.split("=", 1)
        counts[name] = parse_int(value, where, "count " + name)
    return counts


def require_columns(rows, columns, section, where):
    if not rows:
        fail(where, "no [%s] rows" % section)
    for column in columns:
        if column not in rows[0]:
            fail(rows[0].where, "[%s] needs a '%s' column" % (section, column))
