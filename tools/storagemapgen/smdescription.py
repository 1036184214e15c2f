"""Reading and checking storage-map and map-set descriptions."""

import os
import re


class DescriptionError(Exception):
    pass


def fail(path, line, message):
    raise DescriptionError(f"{path}:{line}: {message}")


# Element size of each type code; None: given per field (strings).
ELEMENT_SIZES = {0: 16, 1: None, 2: 4, 4: 1, 5: 4, 6: 2, 7: 8, 8: 16, 9: 1, 10: 8, 11: 1,
                 12: 4, 13: 8, 14: 2}
# C++ value type of the accessors and the common base's typed operation, per type code.
VALUE_TYPES = {0: ("storagemap::FixedPoint", "FixedPoint"), 2: ("int32_t", "Int32"),
               4: ("int8_t", "Int8"), 5: ("uint32_t", "VersionWord"), 6: ("int16_t", "Int16"),
               7: ("int64_t", "Int64"), 8: ("storagemap::Timestamp", "Timestamp"),
               9: ("uint8_t", "UInt8"), 11: ("bool", "Bool"), 12: ("uint32_t", "UInt32"),
               13: ("uint64_t", "UInt64"), 14: ("uint16_t", "UInt16")}
STRING_CODE = 1
RAW_ONLY_CODE = 10
ACCESSOR_COUNTS = {"checksum": 2, "scalar": 4, "array": 2, "none": 0}
HEADER_FIELDS = [(0, "checksum", 12, 4), (4, "mapVersion", 5, 4),
                 (8, "oldestCompatibleMapVersion", 5, 4)]
PHASES = {"d": 0, "a": 1, "b": 2, "f": 3}
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def parse_int(path, line, text):
    try:
        return int(text.strip(), 0)
    except ValueError:
        fail(path, line, f"not a number: '{text}'")


def pack_version(path, line, text):
    """major<<24 | minor<<20 | update<<16 | phase<<14 | build, from text like 1.0.0d11."""
    m = re.fullmatch(r"(\d+)\.(\d+)\.(\d+)([dabf])(\d+)", text.strip())
    if not m:
        fail(path, line, f"not a version text: '{text}'")
    major, minor, update, phase, build = m.groups()
    major, minor, update, build = int(major), int(minor), int(update), int(build)
    if major > 255 or minor > 15 or update > 15 or build > 0x3FFF:
        fail(path, line, f"version field out of range: '{text}'")
    return major << 24 | minor << 20 | update << 16 | PHASES[phase] << 14 | build


def capitalised(name):
    return name[0].upper() + name[1:]


class Sections:
    """A description file: [section] headers, key = value lines, pipe tables, plain lists.
    A line whose first character is '#' is a comment."""

    def __init__(self, path):
        self.path = path
        self.sections = {}
        current = None
        with open(path) as f:
            for number, raw in enumerate(f, 1):
                text = raw.strip()
                if not text or text.startswith("#"):
                    continue
                m = re.fullmatch(r"\[([A-Za-z_ -]+)\]", text)
                if m:
                    current = m.group(1).strip()
                    if current in self.sections:
                        fail(path, number, f"section [{current}] given twice")
                    self.sections[current] = []
                    continue
                if current is None:
                    fail(path, number, "text before the first section")
                self.sections[current].append((number, text))

    def lines(self, name, required=True):
        if name not in self.sections:
            if required:
                fail(self.path, 1, f"no [{name}] section")
            return []
        return self.sections[name]

    def keys(self, name):
        values = {}
        for number, text in self.lines(name):
            if "=" not in text:
                fail(self.path, number, "expected 'key = value'")
            key, value = (part.strip() for part in text.split("=", 1))
            if key in values:
                fail(self.path, number, f"key '{key}' given twice")
            values[key] = (number, value)
        return values

    def table(self, name, required=True):
        lines = self.lines(name, required)
        if not lines:
            return []
        header_line, header = lines[0]
        columns = [c.strip() for c in header.split("|")]
        rows = []
        for number, text in lines[1:]:
            cells = [c.strip() for c in text.split("|")]
            if len(cells) != len(columns):
                fail(self.path, number, f"{len(cells)} cells for {len(columns)} columns")
            rows.append((number, dict(zip(columns, cells))))
        return rows


def require(path, keys, key):
    if key not in keys:
        fail(path, 1, f"missing key '{key}'")
    return keys[key]


def parse_counts(path, line, text):
    words = text.split()
    if len(words) % 2:
        fail(path, line, "counts: expected pairs of name and number")
    return {words[i]: (parse_int(path, line, words[i + 1])) for i in range(0, len(words), 2)}


def check_counts(path, line, stated, actual):
    for key, value in stated.items():
        if key not in actual:
            fail(path, line, f"counts: unknown count '{key}'")
        if actual[key] != value:
            fail(path, line, f"counts: {key} is {actual[key]:#x} ({actual[key]}), "
                             f"stated {value:#x} ({value})")


class Field:
    def __init__(self, path, line, row):
        self.line = line
        self.offset = parse_int(path, line, row["offset"])
        self.name = row["field"].strip("`")
        if not IDENTIFIER.match(self.name):
            fail(path, line, f"field name '{self.name}' is not an identifier")
        self.type = parse_int(path, line, row["type"].split()[0])
        self.count = parse_int(path, line, row["count"])
        self.element_size = parse_int(path, line, row["bytes"])
        self.accessors = {"get": "checksum"}.get(row["accessors"], row["accessors"])
        self.stride = self.element_size
        self.id = self.offset

    @property
    def end(self):
        return self.offset + self.count * self.stride


class MapDescription:
    def __init__(self, path):
        self.path = path
        sections = Sections(path)
        keys = sections.keys("map")
        for key in ("class", "namespace", "library", "header", "size", "version", "oldest",
                    "checksum"):
            require(path, keys, key)
        self.class_name = keys["class"][1]
        self.namespace = keys["namespace"][1]
        self.library = keys["library"][1]
        self.header = keys["header"][1]
        self.size = parse_int(path, keys["size"][0], keys["size"][1])
        self.version = keys["version"][1]
        self.oldest = keys["oldest"][1]
        self.version_word = pack_version(path, keys["version"][0], self.version)
        self.oldest_word = pack_version(path, keys["oldest"][0], self.oldest)
        self.byte_order = parse_int(path, 1, keys["byte_order"][1]) if "byte_order" in keys \
            else 0
        checksum_line, checksum = keys["checksum"]
        if checksum not in ("yes", "no"):
            fail(path, checksum_line, "checksum: 'yes' or 'no'")
        self.has_checksum = checksum == "yes"
        self.fields = [Field(path, line, row) for line, row in sections.table("fields")]
        self.names = []  # registration names, filled from the set
        self.check()
        if "counts" in keys:
            line, text = keys["counts"]
            check_counts(path, line, parse_counts(path, line, text), {
                "fields": len(self.fields),
                "accessors": sum(ACCESSOR_COUNTS[f.accessors] for f in self.fields),
                "end": self.fields[-1].end})

    @property
    def qualified_name(self):
        return f"{self.namespace}::{self.class_name}"

    def check(self):
        path = self.path
        if not self.fields:
            fail(path, 1, "a map needs fields")
        if self.oldest_word > self.version_word:
            fail(path, 1, "oldest compatible version above the version")
        if self.byte_order not in (0, 1):
            fail(path, 1, "byte_order: 0 or 1")
        expected = 0
        seen = set()
        for f in self.fields:
            if f.name in seen:
                fail(path, f.line, f"field '{f.name}' given twice")
            seen.add(f.name)
            if f.offset != expected:
                fail(path, f.line, f"{f.name}: offset {f.offset:#x}, the previous field ends at "
                                   f"{expected:#x}")
            if f.type not in ELEMENT_SIZES and f.type != RAW_ONLY_CODE:
                fail(path, f.line, f"{f.name}: no field may have type code {f.type}")
            size = ELEMENT_SIZES.get(f.type)
            if size is not None and f.element_size != size:
                fail(path, f.line, f"{f.name}: element size {f.element_size}, type code {f.type} "
                                   f"has {size}")
            if f.element_size <= 0 or f.count <= 0:
                fail(path, f.line, f"{f.name}: element size and count must be positive")
            if self.byte_order == 1 and f.type != STRING_CODE and f.element_size > 16:
                fail(path, f.line, f"{f.name}: byte order 1 takes elements of at most 16 bytes")
            derived = self.derived_accessors(f)
            if f.accessors != derived:
                fail(path, f.line, f"{f.name}: accessors '{f.accessors}', derived '{derived}'")
            expected = f.end
        if expected > self.size:
            fail(path, self.fields[-1].line,
                 f"the fields end at {expected:#x}, beyond the map's size {self.size:#x}")
        if self.has_checksum:
            for (offset, name, code, size), f in zip(HEADER_FIELDS, self.fields):
                if (f.offset, f.name, f.type, f.element_size, f.count) != (offset, name, code,
                                                                            size, 1):
                    fail(path, f.line, f"a map with a checksum starts with {name} "
                                       f"(type {code}, {size} bytes) at {offset:#x}")
        identifiers = {"k" + capitalised(f.name) for f in self.fields}
        if len(identifiers) != len(self.fields):
            fail(path, 1, "two fields share an identifier")

    def derived_accessors(self, f):
        if self.has_checksum and f.offset == 0:
            return "checksum"
        if f.type == RAW_ONLY_CODE:
            return "none"
        return "scalar" if f.count == 1 else "array"


class MapRow:
    def __init__(self, path, line, row, classes):
        self.line = line
        self.index = parse_int(path, line, row["row"])
        self.name = row["name"]
        if not IDENTIFIER.match(self.name):
            fail(path, line, f"name '{self.name}' is not an identifier")
        if row["class"] not in classes:
            fail(path, line, f"no description of class {row['class']}")
        self.desc = classes[row["class"]]
        self.offset = parse_int(path, line, row["offset"])
        self.size = parse_int(path, line, row["size"])
        if self.size != self.desc.size:
            fail(path, line, f"{self.name}: size {self.size:#x}, the class has {self.desc.size:#x}")
        if (row["version"], row["oldest"]) != (self.desc.version, self.desc.oldest):
            fail(path, line, f"{self.name}: versions {row['version']} / {row['oldest']}, the class "
                             f"has {self.desc.version} / {self.desc.oldest}")
        if (row["checksum"] == "yes") != self.desc.has_checksum:
            fail(path, line, f"{self.name}: checksum '{row['checksum']}' disagrees with the class")


class CheckRow:
    def __init__(self, path, line, row, maps_by_name):
        self.line = line
        self.order = parse_int(path, line, row["order"])
        if row["name"] not in maps_by_name:
            fail(path, line, f"no map named {row['name']}")
        self.map = maps_by_name[row["name"]]
        if not self.map.desc.has_checksum:
            fail(path, line, f"{row['name']} has no checksum and no versions to check")
        self.lowest = pack_version(path, line, row["lowest"])
        self.highest = pack_version(path, line, row["highest"])
        if self.lowest > self.highest:
            fail(path, line, "lowest accepted version above the highest")
        if row["through"] not in ("map", "calibration"):
            fail(path, line, "through: 'map' or 'calibration'")
        self.through_calibration = row["through"] == "calibration"


class MapSet:
    def __init__(self, path):
        self.path = path
        sections = Sections(path)
        keys = sections.keys("set")
        for key in ("class", "namespace", "library", "header", "window_size"):
            require(path, keys, key)
        self.class_name = keys["class"][1]
        self.namespace = keys["namespace"][1]
        self.library = keys["library"][1]
        self.header = keys["header"][1]
        self.window_size = parse_int(path, keys["window_size"][0], keys["window_size"][1])
        base = os.path.dirname(os.path.abspath(path))
        self.descriptions = []
        classes = {}
        for line, text in sections.lines("descriptions"):
            desc = MapDescription(os.path.normpath(os.path.join(base, text)))
            if desc.qualified_name in classes:
                fail(path, line, f"class {desc.qualified_name} described twice")
            classes[desc.qualified_name] = desc
            self.descriptions.append(desc)
        self.maps = [MapRow(path, line, row, classes) for line, row in sections.table("maps")]
        by_name = {}
        expected = 0
        for number, m in enumerate(self.maps, 1):
            if m.index != number:
                fail(path, m.line, f"row {m.index}, expected {number}")
            if m.name in by_name:
                fail(path, m.line, f"name {m.name} given twice")
            by_name[m.name] = m
            if m.offset != expected:
                fail(path, m.line, f"{m.name} at {m.offset:#x}, the previous map ends at "
                                   f"{expected:#x}")
            expected = m.offset + m.size
            m.desc.names.append(m.name)
        if expected > self.window_size:
            fail(path, self.maps[-1].line, f"the maps end at {expected:#x}, beyond the window")
        for desc in self.descriptions:
            if not desc.names:
                fail(path, 1, f"class {desc.qualified_name} has no instance in the set")
        self.by_name = by_name
        self.checks = [CheckRow(path, line, row, by_name) for line, row in sections.table("checks")]
        for number, c in enumerate(self.checks, 1):
            if c.order != number:
                fail(path, c.line, f"order {c.order}, expected {number}")
        if len({c.map.name for c in self.checks}) != len(self.checks):
            fail(path, 1, "a map is checked twice")
        calibration = [c for c in self.checks if c.through_calibration]
        if calibration:
            first = self.checks.index(calibration[0])
            if self.checks[first:first + len(calibration)] != calibration:
                fail(path, calibration[0].line, "the calibration rows must follow each other")
            if len({(c.lowest, c.highest) for c in calibration}) != 1 or \
                    len({c.map.desc.qualified_name for c in calibration}) != 1:
                fail(path, calibration[0].line, "the calibration rows share one class and range")
        self.calibration_checks = calibration
        if "counts" in keys:
            line, text = keys["counts"]
            check_counts(path, line, parse_counts(path, line, text), {
                "maps": len(self.maps),
                "checksummed": sum(1 for m in self.maps if m.desc.has_checksum),
                "end": expected,
                "checks": len(self.checks),
                "checked_bytes": sum(c.map.size for c in self.checks)})

    def description_paths(self):
        return [self.path] + [d.path for d in self.descriptions]


def load_set(path):
    if not os.path.exists(path):
        raise DescriptionError(f"{path}: no such file")
    return MapSet(path)
