"""Flash images of the simulated board, built from the map set and an image description.

The default image is the erased flash (every byte 0xFF) with every map that has a checksum
formatted: its versions are the class's, its fields are filled with the description's fill
byte and then set to the values the description gives, the bytes behind its last field stay
erased, and its checksum is the CRC-32 of the map without the checksum field (computed here
with zlib, independently of the driver). Profiles change the default image: each row sets one
element, and the profile either keeps the map's stored checksum (a corrupt map) or
recomputes it.
"""

import fnmatch
import re
import struct
import zlib
from fractions import Fraction

from smdescription import (RAW_ONLY_CODE, STRING_CODE, Sections, fail, pack_version,
                           parse_int)

INTEGER_FORMATS = {2: "<i", 4: "<b", 6: "<h", 7: "<q", 9: "<B", 11: "<?", 12: "<I", 13: "<Q",
                   14: "<H"}


class ImageRow:
    def __init__(self, path, line, row, mapset):
        self.line = line
        self.maps = []
        for name in (n.strip() for n in row["map"].split(",")):
            if name not in mapset.by_name:
                fail(path, line, f"no map named {name}")
            m = mapset.by_name[name]
            if not m.desc.has_checksum:
                fail(path, line, f"{name} is not formatted (no checksum)")
            self.maps.append(m)
        self.pattern = row["field"]
        self.index = row["index"]
        self.value = row["value"]
        self.fields = []
        for m in self.maps:
            fields = [f for f in m.desc.fields if fnmatch.fnmatchcase(f.name, self.pattern)]
            if not fields:
                fail(path, line, f"no field of {m.name} matches '{self.pattern}'")
            self.fields.append(fields)


class ImageDescription:
    def __init__(self, path, mapset):
        self.path = path
        sections = Sections(path)
        keys = sections.keys("image")
        self.erased = parse_int(path, keys["erased"][0], keys["erased"][1])
        self.fill = parse_int(path, keys["fill"][0], keys["fill"][1])
        self.values = [ImageRow(path, line, row, mapset)
                       for line, row in sections.table("values")]
        self.profiles = {}
        self.profile_order = []
        for line, row in sections.table("profiles"):
            name = row["profile"]
            if not re.fullmatch(r"[a-z][a-z-]*", name):
                fail(path, line, f"profile name '{name}': lower-case words and dashes")
            if row["checksum"] not in ("kept", "recomputed"):
                fail(path, line, "checksum: 'kept' or 'recomputed'")
            if name not in self.profiles:
                self.profiles[name] = []
                self.profile_order.append(name)
            self.profiles[name].append((row["checksum"], ImageRow(path, line, row, mapset)))


def load_image(path, mapset):
    return ImageDescription(path, mapset)


TERM = re.compile(r"([+-]?)(2\^-?\d+|\d+(?:\.\d+)?)")


def fixed_point(path, line, text):
    """Signed 128-bit fixed point with 64 fraction bits from '1', '-0.5', '2^-20', '1+2^-10'."""
    compact = text.replace(" ", "")
    total = Fraction(0)
    at = 0
    for m in TERM.finditer(compact):
        if m.start() != at or (at != 0 and not m.group(1)):
            break
        term = m.group(2)
        value = Fraction(2) ** int(term[2:]) if term.startswith("2^") else Fraction(term)
        total += -value if m.group(1) == "-" else value
        at = m.end()
    if at != len(compact) or not compact:
        fail(path, line, f"'{text}': a sum of numbers and powers of two (2^-20) expected")
    raw = total * (1 << 64)
    if raw.denominator != 1 or not -(1 << 127) <= raw < (1 << 127):
        fail(path, line, f"'{text}' is not a 128-bit fixed-point value with 64 fraction bits")
    return (int(raw) & ((1 << 128) - 1)).to_bytes(16, "little")


def element_bytes(path, line, field, text):
    code = field.type
    if code == 0:
        return fixed_point(path, line, text)
    if code == 5:
        return struct.pack("<I", pack_version(path, line, text))
    if code == 8:
        words = [parse_int(path, line, w) for w in text.split(",")]
        if len(words) != 2:
            fail(path, line, "a timestamp is two words 'a, b'")
        return struct.pack("<QQ", *words)
    if code == RAW_ONLY_CODE:
        return struct.pack("<d", float(text))
    if code == STRING_CODE:
        m = re.fullmatch(r'"(.*)"', text)
        if not m or len(m.group(1)) >= field.element_size:
            fail(path, line, f"a quoted string of fewer than {field.element_size} characters")
        return m.group(1).encode("ascii").ljust(field.element_size, b"\0")
    try:
        return struct.pack(INTEGER_FORMATS[code], parse_int(path, line, text))
    except struct.error:
        fail(path, line, f"{text} does not fit type code {code}")


def indexes(path, line, field, text):
    if text == "*":
        return range(field.count)
    index = parse_int(path, line, text)
    if not 0 <= index < field.count:
        fail(path, line, f"index {index} outside {field.name} (count {field.count})")
    return [index]


def apply_row(image, path, row):
    for m, fields in zip(row.maps, row.fields):
        for f in fields:
            data = element_bytes(path, row.line, f, row.value)
            for k in indexes(path, row.line, f, row.index):
                at = m.offset + f.offset + k * f.stride
                image[at:at + f.element_size] = data


def store_checksum(image, m):
    body = bytes(image[m.offset + 4:m.offset + m.size])
    image[m.offset:m.offset + 4] = struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)


def build_images(desc, mapset):
    """{profile name: bytearray}, with 'default' and 'erased' first."""
    erased = bytearray([desc.erased]) * mapset.window_size
    image = bytearray(erased)
    for m in mapset.maps:
        if not m.desc.has_checksum:
            continue
        end = m.desc.fields[-1].end
        image[m.offset:m.offset + end] = bytes([desc.fill]) * end
        image[m.offset + 4:m.offset + 8] = struct.pack("<I", m.desc.version_word)
        image[m.offset + 8:m.offset + 12] = struct.pack("<I", m.desc.oldest_word)
    for row in desc.values:
        apply_row(image, desc.path, row)
    for m in mapset.maps:
        if m.desc.has_checksum:
            store_checksum(image, m)
    images = {"default": image, "erased": erased}
    for name in desc.profile_order:
        if name in images:
            fail(desc.path, desc.profiles[name][0][1].line, f"profile '{name}' is built in")
        variant = bytearray(image)
        for checksum, row in desc.profiles[name]:
            apply_row(variant, desc.path, row)
        for checksum, row in desc.profiles[name]:
            if checksum == "recomputed":
                for m in row.maps:
                    store_checksum(variant, m)
        images[name] = variant
    return images


def runs(reference, image):
    """The differences of image from reference as (offset, fill byte or None, bytes)."""
    out = []
    at = 0
    size = len(image)
    while at < size:
        if image[at] == reference[at]:
            at += 1
            continue
        end = at
        while end < size and image[end] != reference[end]:
            end += 1
        fragment = image[at:end]
        # Long runs of one byte become fills, the rest literal bytes.
        start = 0
        k = 0
        while k < len(fragment):
            j = k
            while j < len(fragment) and fragment[j] == fragment[k]:
                j += 1
            if j - k >= 32:
                if k > start:
                    out.append((at + start, None, bytes(fragment[start:k])))
                out.append((at + k, fragment[k], j - k))
                start = j
            k = j
        if start < len(fragment):
            out.append((at + start, None, bytes(fragment[start:])))
        at = end
    return out


def cpp_identifier(profile):
    return "k" + "".join(word.capitalize() for word in profile.split("-"))


def emit_image_source(desc, images, mapset):
    out = [f"// Generated by tools/storagemapgen from {desc.path.split('/')[-1]} and "
           f"{mapset.path.split('/')[-1]}; do not edit.\n",
           "#include <flashimage/flash_image_data.h>\n\nnamespace qvsim::flashimage_data\n{\n\n"]
    out.append(f"const uint64_t kImageSize = {mapset.window_size:#x};\n")
    out.append(f"const uint8_t kErasedByte = {desc.erased:#04x};\n\n")
    out.append(f"const MapLayout kLayout[] = {{\n")
    for m in mapset.maps:
        out.append(f"    {{\"{m.name}\", {m.offset:#x}, {m.size:#x}, "
                   f"{'true' if m.desc.has_checksum else 'false'}}},\n")
    out.append("};\n")
    out.append(f"const uint64_t kLayoutCount = {len(mapset.maps)};\n\n")
    profiles = [("default", bytearray([desc.erased]) * mapset.window_size)]
    profiles += [(name, images["default"]) for name in desc.profile_order]
    tables = []
    for name, reference in profiles:
        table = runs(reference, images[name])
        ident = cpp_identifier(name)
        literals = []
        for i, (offset, fill, data) in enumerate(table):
            if fill is None:
                literals.append(f"const uint8_t {ident}Bytes{i}[] = {{" +
                                ",".join(str(b) for b in data) + "};\n")
        out.extend(literals)
        out.append(f"const Run {ident}Runs[] = {{\n")
        for i, (offset, fill, data) in enumerate(table):
            if fill is None:
                out.append(f"    {{{offset:#x}, {len(data)}, 0, {ident}Bytes{i}}},\n")
            else:
                out.append(f"    {{{offset:#x}, {data}, {fill:#04x}, nullptr}},\n")
        out.append("};\n\n")
        tables.append((name, ident, len(table)))
    out.append("const Profile kProfiles[] = {\n")
    for name, ident, count in tables:
        if name == "default":
            out.append(f"    {{\"{name}\", {ident}Runs, {count}, false, nullptr}},\n")
        else:
            changed = desc.profiles[name][0][1].maps[0].name
            out.append(f"    {{\"{name}\", {ident}Runs, {count}, true, \"{changed}\"}},\n")
    out.append("};\n")
    out.append(f"const uint64_t kProfileCount = {len(tables)};\n\n}}  // namespace "
               "qvsim::flashimage_data\n")
    return "".join(out)
