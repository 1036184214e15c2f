"""Parse step of the register-map generator: a .regmap description file -> a Model.

This step reads the text (regmap_text.py), understands every cell and builds the records,
fields and enums: the [map] settings here, the [registers] table in regmap_parse_registers.py,
the [fields] and [enums] tables in regmap_parse_fields.py. It refuses text it cannot understand;
whether the transcribed values agree with the values derived from the basic facts is the check
step's business (regmap_check.py)."""

import os
import re

from regmap_common import FAMILIES, Model, fail
from regmap_parse_fields import build_enums, build_fields
from regmap_parse_registers import build_records
import regmap_members
from regmap_text import parse_int, read_description

# ---------------------------------------------------------------------------------------
# [map]
# ---------------------------------------------------------------------------------------

def map_value(model, key, default=None, required=False):
    entry = model.raw_map.get(key)
    if entry is None:
        if required:
            fail(model.path, "[map] lacks '%s'" % key)
        return default
    model.used_keys.add(key)
    return entry[0]


def map_where(model, key):
    entry = model.raw_map.get(key)
    return entry[1] if entry else model.path


def yes_no(model, key, default):
    value = map_value(model, key)
    if value is None:
        return default
    if value not in ("yes", "no"):
        fail(map_where(model, key), "'%s' must be yes or no" % key)
    return value == "yes"


def choice(model, key, choices, message, default=None):
    value = map_value(model, key, default, required=default is None)
    if value not in choices:
        fail(map_where(model, key), message)
    return value


def parse_map_settings(model):
    model.cls = map_value(model, "class", required=True)
    model.template = map_value(model, "template")
    model.instantiate = map_value(model, "instantiate", "0u")
    model.namespace = map_value(model, "namespace", required=True)
    model.library = map_value(model, "library", required=True)
    model.header = map_value(model, "header", required=True)
    model.family = choice(model, "family", FAMILIES,
                          "family must be one of %s" % ", ".join(FAMILIES))
    model.access_path = choice(model, "access", ("memory", "frontend"),
                               "access must be memory or frontend")
    model.version = map_value(model, "version", required=True)
    model.one_bit = choice(model, "one_bit", ("flag", "plain"), "one_bit must be flag or plain")
    model.windowed = yes_no(model, "windowed", model.family != "bridge")
    model.reinitialize = yes_no(model, "reinitialize", model.family != "bridge")
    model.read_out_of_window_zero = choice(
        model, "read_out_of_window", ("softcopy", "zero"),
        "read_out_of_window must be softcopy or zero", "softcopy") == "zero"
    model.member_names = choice(model, "members", ("type", "offset"),
                                "members must be type or offset", "type")
    model.enum_namespace = map_value(model, "enum_namespace")
    parse_registered(model)
    model.description_text = map_value(model, "description", "")
    model.nominal_base = parse_int(map_value(model, "nominal_base", "0"),
                                   map_where(model, "nominal_base"), "nominal_base")
    parse_window(model)
    parse_lines(model)
    parse_submaps(model)
    parse_counts(model)
    unknown = set(model.raw_map) - model.used_keys
    if unknown:
        fail(model.path, "unknown [map] keys: %s" % ", ".join(sorted(unknown)))


def parse_registered(model):
    """The names the map is registered under for access by name, as the driver registers it:
    'none' (also when left out), or double-quoted names separated by commas."""
    text = map_value(model, "registered", "none").strip()
    where = map_where(model, "registered")
    model.registered_names = []
    if text == "none":
        return
    rest = text
    while True:
        m = re.match(r'\s*"([^"]+)"\s*', rest)
        if not m:
            fail(where, "registered must be 'none' or double-quoted names separated by commas")
        model.registered_names.append(m.group(1))
        rest = rest[m.end():]
        if not rest:
            break
        if not rest.startswith(","):
            fail(where, "registered must be 'none' or double-quoted names separated by commas")
        rest = rest[1:]
    if len(set(model.registered_names)) != len(model.registered_names):
        fail(where, "registered names a map twice")


def parse_window(model):
    model.window_offset = None
    model.window_size = None
    window = map_value(model, "window")
    if window is None:
        return
    where = map_where(model, "window")
    parts = window.split()
    if len(parts) != 2:
        fail(where, "window is '<BAR offset or -> <mapped size>'")
    if parts[0] != "-":
        model.window_offset = parse_int(parts[0], where, "window offset")
    model.window_size = parse_int(parts[1], where, "window size")


def key_values(text, where, message):
    """'a=1 b=2' -> [('a', '1'), ('b', '2')]; fails with `message` on an item without '='."""
    pairs = []
    for item in text.split():
        if "=" not in item:
            fail(where, message % item if "%s" in message else message)
        pairs.append(tuple(item.split("=", 1)))
    return pairs


def parse_lines(model):
    model.lines = {}
    lines = map_value(model, "lines")
    if not lines:
        return
    where = map_where(model, "lines")
    for op, number in key_values(lines, where, "lines are 'op=number'"):
        if op not in ("get", "set", "read", "write", "flush", "refresh", "format"):
            fail(where, "unknown operation '%s'" % op)
        model.lines[op] = parse_int(number, where, "line")


def parse_counts(model):
    model.counts = {}
    counts = map_value(model, "counts")
    if not counts:
        return
    where = map_where(model, "counts")
    for k, v in key_values(counts, where, "counts are 'name=number'"):
        model.counts[k] = parse_int(v, where, "count")


SUBMAP_OPERATIONS = {"flush", "refresh", "dirty", "reinitialize"}


def parse_submaps(model):
    model.submaps = []
    index = 1
    while True:
        key = "submap" if index == 1 else "submap%d" % index
        value = map_value(model, key)
        if value is None:
            return
        model.submaps.append(parse_submap(model, value, map_where(model, key)))
        index += 1


def parse_submap(model, value, where):
    parts = value.split()
    if len(parts) < 3:
        fail(where, "submap is '<member> <class> <header> base=.. start=.. size=.. ops=..'")
    sub = {"member": parts[0], "class": parts[1], "header": parts[2]}
    sub.update(key_values(" ".join(parts[3:]), where, "submap option '%s' is not key=value"))
    for k in ("base", "start", "size", "ops"):
        if k not in sub:
            fail(where, "submap lacks %s=" % k)
    for k in ("base", "start", "size"):
        sub[k] = parse_int(sub[k], where, k)
    ops = set(sub["ops"].split(","))
    if ops - SUBMAP_OPERATIONS:
        fail(where, "unknown submap operations %s" % ", ".join(sorted(ops - SUBMAP_OPERATIONS)))
    sub["ops"] = ops
    sub["where"] = where
    if "description" not in sub:
        fail(where, "submap lacks description= (the member map's .regmap file)")
    sub["description"] = os.path.join(os.path.dirname(model.path), sub["description"])
    regmap_members.parse(sub, where)
    return sub


# ---------------------------------------------------------------------------------------
# The whole description
# ---------------------------------------------------------------------------------------

def parse_model(path):
    """The Model of one description file, as transcribed (not yet checked)."""
    sections = read_description(path)
    model = Model()
    model.path = path
    model.raw_map = sections.get("map")
    if model.raw_map is None:
        fail(path, "no [map] section")
    model.used_keys = set()
    parse_map_settings(model)
    build_records(model, sections.get("registers", []))
    build_fields(model, sections.get("fields", []))
    build_enums(model, sections.get("enums", []))
    return model
