#!/usr/bin/env python3
"""Topography generator.

Reads one routing-graph description (.topo, see README.md beside this script) and writes the
C++ header and source of the board's constant topography: terminal definitions, edge
definitions, edge settings and the incoming-edge index, derived from the description's rules.
The counts and rows the description states are recomputed and compared; a mismatch stops the
generator with a message naming the file and line, and the build fails.

Usage: topogen.py --input T.topo --header OUT.h --source OUT.cpp
       topogen.py --check-only --input A.topo [--input B.topo ...]
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gencommon"))

from genfiles import header_and_source_main  # noqa: E402


class DescriptionError(Exception):
    pass


class Line:
    def __init__(self, path, number, text):
        self.path, self.number, self.text = path, number, text

    def fail(self, message):
        raise DescriptionError("%s:%d: %s" % (self.path, self.number, message))


def parse_number(line, text):
    try:
        return int(text.strip(), 0)
    except ValueError:
        line.fail("not a number: %r" % text.strip())


def parse_ids(line, text):
    """'1, 4-6' -> [1, 4, 5, 6]"""
    ids = []
    for part in text.split(","):
        part = part.strip()
        match = re.fullmatch(r"(\d+)(?:-(\d+))?", part)
        if not match:
            line.fail("not an ID or range: %r" % part)
        first = int(match.group(1))
        last = int(match.group(2) or first)
        if last < first:
            line.fail("empty range: %r" % part)
        ids.extend(range(first, last + 1))
    return ids


def parse_pairs(line, text):
    """'(1, 0), (0, 3)' -> [(1, 0), (0, 3)]"""
    pairs = re.findall(r"\(\s*([0-9xXa-fA-F]+)\s*,\s*([0-9xXa-fA-F]+)\s*\)", text)
    if not pairs and text.strip():
        line.fail("not a list of (type, value) pairs: %r" % text.strip())
    return [(parse_number(line, a), parse_number(line, b)) for a, b in pairs]


def read_sections(path):
    """Sections of key lines and pipe rows; the first pipe row of a section is its heading."""
    sections, order, current = {}, [], None
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            text = raw.split("#", 1)[0].strip()
            if not text:
                continue
            line = Line(path, number, text)
            match = re.fullmatch(r"\[(.+)\]", text)
            if match:
                current = {"line": line, "keys": {}, "heading": None, "rows": []}
                if match.group(1) in sections:
                    line.fail("section [%s] given twice" % match.group(1))
                sections[match.group(1)] = current
                order.append(match.group(1))
            elif current is None:
                line.fail("text before the first section")
            elif "|" in text:
                cells = [c.strip() for c in text.split("|")]
                if current["heading"] is None:
                    current["heading"] = cells
                elif len(cells) != len(current["heading"]):
                    line.fail("%d cells, the heading has %d" % (len(cells), len(current["heading"])))
                else:
                    current["rows"].append((line, cells))
            elif "=" in text:
                key, value = (s.strip() for s in text.split("=", 1))
                current["keys"][key] = (line, value)
            else:
                line.fail("neither a key line nor a table row")
    return sections


def section(sections, path, name):
    if name not in sections:
        raise DescriptionError("%s: no [%s] section" % (path, name))
    return sections[name]


def key(sec, name):
    if name not in sec["keys"]:
        sec["line"].fail("no '%s =' line" % name)
    return sec["keys"][name]


class Topography:
    pass


def build(path, sections):
    top = section(sections, path, "topography")
    t = Topography()
    t.path = path
    for name in ("name", "namespace", "header"):
        setattr(t, name, key(top, name)[1])
    line, text = key(top, "terminals")
    t.ids = parse_ids(line, text)
    if t.ids != list(range(1, len(t.ids) + 1)):
        line.fail("terminal IDs must run 1 to n")
    index = {tid: i for i, tid in enumerate(t.ids)}
    line, text = key(top, "default_source")
    default_source = parse_number(line, text)
    if default_source not in index:
        line.fail("default source %d is not a terminal" % default_source)
    line, text = key(top, "default_kind")
    kinds = {tid: parse_number(line, text) for tid in t.ids}
    line, text = key(top, "subtopographies")
    t.subtopographies = parse_number(line, text)

    kind_sec = section(sections, path, "kinds")
    for line, (ids, kind) in kind_sec["rows"]:
        for tid in parse_ids(line, ids):
            if tid not in index:
                line.fail("terminal %d is not declared" % tid)
            kinds[tid] = parse_number(line, kind)
    t.kinds = kinds

    maps = {}
    for line, (name, settings) in section(sections, path, "maps")["rows"]:
        maps[name] = parse_pairs(line, settings)

    numberings = {}
    for name in sections:
        match = re.fullmatch(r"numbering (\w+)", name)
        if not match:
            continue
        sec = sections[name]
        line, text = key(sec, "inputs")
        inputs = parse_number(line, text)
        dedicated = None
        if "dedicated_input" in sec["keys"]:
            dline, dtext = sec["keys"]["dedicated_input"]
            dedicated = parse_number(dline, dtext)
        by_source, used = {}, {}
        if dedicated is not None:
            used[dedicated] = "the dedicated source"
        for line, (sources, first) in sec["rows"]:
            value = parse_number(line, first)
            for tid in parse_ids(line, sources):
                if tid not in index:
                    line.fail("source %d is not a terminal" % tid)
                if tid in by_source:
                    line.fail("source %d numbered twice" % tid)
                if value in used:
                    line.fail("input %d already taken by %s" % (value, used[value]))
                by_source[tid] = value
                used[value] = "source %d" % tid
                value += 1
        if sorted(used) != list(range(inputs)):
            sec["line"].fail("the inputs taken are not 0 to %d" % (inputs - 1))
        numberings[match.group(1)] = (by_source, dedicated)

    # Edges, as (source, destination, cost, value, default, settings).
    edges, destinations = [], {}
    for line, (dest, map_name, register, cost, numbering, dedicated) in section(
            sections, path, "destinations")["rows"]:
        dest = parse_number(line, dest)
        if dest not in index or dest in destinations:
            line.fail("destination %d unknown or given twice" % dest)
        if map_name not in maps:
            line.fail("unknown map %r" % map_name)
        if numbering not in numberings:
            line.fail("unknown numbering %r" % numbering)
        register, cost = parse_number(line, register), parse_number(line, cost)
        lead = maps[map_name]
        destinations[dest] = register

        def edge(source, edge_cost, value, default):
            settings = lead + [(2, register), (3, value)]
            edges.append((source, dest, edge_cost, value, default, settings))

        edge(default_source, 0, 0xFFFF, 1)
        by_source, dedicated_input = numberings[numbering]
        for source, value in by_source.items():
            edge(source, cost, value, 0)
        if dedicated == "-":
            if dedicated_input is not None:
                line.fail("numbering %s has a dedicated input; name its source" % numbering)
        else:
            if dedicated_input is None:
                line.fail("numbering %s has no dedicated input" % numbering)
            edge(parse_number(line, dedicated), cost, dedicated_input, 0)

    edges.sort(key=lambda e: (e[0], -e[1], e[3]))
    t.edges = edges
    t.index = index
    t.settings, first_setting = [], []
    for e in edges:
        first_setting.append(len(t.settings))
        t.settings.extend(e[5])
    t.first_setting = first_setting

    # Terminal definitions: outgoing runs and incoming groups.
    t.defs, t.incoming = [], []
    next_out = 0
    for tid in t.ids:
        out = [i for i, e in enumerate(edges) if e[0] == tid]
        if out and out != list(range(out[0], out[0] + len(out))):
            raise DescriptionError("%s: edges of terminal %d are not contiguous" % (path, tid))
        first_out = out[0] if out else next_out
        next_out = first_out + len(out)
        into = sorted((i for i, e in enumerate(edges) if e[1] == tid),
                      key=lambda i: (edges[i][0], i))
        first_in = len(t.incoming)
        t.incoming.extend(into)
        t.defs.append((tid, 0, first_out, len(out), first_in, len(into), 0, kinds[tid]))
        if into and not edges[into[0]][4]:
            raise DescriptionError("%s: the first incoming edge of terminal %d is not its "
                                   "default edge" % (path, tid))

    line, text = key(top, "counts")
    computed = {
        "terminals": len(t.ids),
        "edges": len(edges),
        "settings": len(t.settings),
        "tie_groups": 0,
        "self_edges": sum(1 for e in edges if e[0] == e[1]),
        "incoming": len(t.incoming),
    }
    for item in text.split():
        name, _, value = item.partition("=")
        if name not in computed:
            line.fail("unknown count %r" % name)
        if computed[name] != parse_number(line, value):
            line.fail("%s = %s stated, %d computed" % (name, value, computed[name]))
    t.counts = computed

    rows = section(sections, path, "rows")
    for line, (position, source, dest, cost, default, settings) in rows["rows"]:
        position = parse_number(line, position)
        if position >= len(edges):
            line.fail("edge %d is past the table's end (%d edges)" % (position, len(edges)))
        e = edges[position]
        stated = (parse_number(line, source), parse_number(line, dest), parse_number(line, cost),
                  parse_number(line, default), parse_pairs(line, settings))
        actual = (e[0], e[1], e[2], e[4], e[5])
        if stated != actual:
            line.fail("edge %d: stated %s, computed %s" % (position, stated, actual))
    return t


def header_text(t, header_name):
    guard = t.namespace
    return """// Generated by tools/topogen from the description of %(name)s. Do not edit.
#pragma once

#include <stdint.h>

#include <qvark/topography/TopographyInfo.h>

namespace %(ns)s
{

constexpr uint32_t kNumTerminals = %(terminals)d;
constexpr uint32_t kNumEdges = %(edges)d;
constexpr uint32_t kNumSettings = %(settings)d;
constexpr uint32_t kNumTieGroups = 0;

// The board's topography, named "%(name)s".
extern const qvark::TopographyInfo kTopographyInfo;

}  // namespace %(ns)s
""" % {"name": t.name, "ns": guard, "terminals": t.counts["terminals"],
       "edges": t.counts["edges"], "settings": t.counts["settings"]}


def source_text(t, header_name):
    out = ["// Generated by tools/topogen from the description of %s. Do not edit." % t.name,
           '#include <%s.h>' % header_name, "", "namespace %s" % t.namespace, "{", "",
           "namespace", "{", ""]
    out.append("const qvark::TerminalDef kTerminalDefs[kNumTerminals] = {")
    for d in t.defs:
        out.append("   {%s}," % ", ".join(str(v) for v in d))
    out.append("};")
    out.append("")
    out.append("const qvark::EdgeDef kEdgeDefs[kNumEdges] = {")
    for i, e in enumerate(t.edges):
        out.append("   {%d, %d, %d, %d, 0, %d},  // %d: %d -> %d" % (
            e[2], t.index[e[1]], t.first_setting[i], len(e[5]), e[4], i, e[0], e[1]))
    out.append("};")
    out.append("")
    out.append("// The settings in edge order, followed by two zeroed records.")
    out.append("const qvark::EdgeSetting kSettings[kNumSettings + 2] = {")
    for s in t.settings:
        out.append("   {%d, 0x%X}," % s)
    out.append("   {0, 0},")
    out.append("   {0, 0},")
    out.append("};")
    out.append("")
    out.append("const uint32_t kIncomingEdgeIndex[kNumEdges] = {")
    for i in range(0, len(t.incoming), 12):
        out.append("   " + ", ".join(str(v) for v in t.incoming[i:i + 12]) + ",")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const qvark::TopographyInfo kTopographyInfo = {")
    out.append('   "%s", kTerminalDefs, kEdgeDefs, nullptr, kSettings, kIncomingEdgeIndex,' % t.name)
    out.append("   kNumTerminals, kNumEdges, kNumTieGroups, %d," % t.subtopographies)
    out.append("};")
    out.append("")
    out.append("}  // namespace %s" % t.namespace)
    return "\n".join(out) + "\n"


def main(argv):
    return header_and_source_main(
        argv, "topogen", "Generate a board topography.",
        lambda path: build(path, read_sections(path)),
        lambda built: (header_text(built, built.header), source_text(built, built.header)),
        DescriptionError)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
