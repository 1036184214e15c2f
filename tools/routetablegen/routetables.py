"""The checked model of one trigger-mux description."""

import os

from description import fail, parse_counts, parse_int, parse_range, require_columns


# Register-map paths in a description are relative to the repository's root.
REPOSITORY_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class Mux:
    """One mux row: its terminal, the map that holds it, its register ID and word offset."""

    def __init__(self, terminal, map_name, register_id, word, where):
        self.terminal = terminal
        self.map_name = map_name
        self.register_id = register_id
        self.word = word
        self.where = where


class Tables:
    pass


def load_register_map(path, where):
    """The mux configuration registers of a register-map description: {register ID: record}."""
    from regmapgen import load_model  # noqa: E402 (the register-map generator's loader)
    from regmap_common import DescriptionError as RegmapError
    try:
        model = load_model(path)
    except (RegmapError, OSError) as error:
        fail(where, "register map '%s' does not load: %s" % (path, error))
    return model


def key(keys, name, where):
    if name not in keys:
        fail(where, "[table] needs '%s'" % name)
    return keys[name][0]


def read_maps(path, keys, mux_type):
    maps = {}
    for name, (value, where) in keys.items():
        if not name.startswith("map."):
            continue
        map_path = os.path.normpath(os.path.join(REPOSITORY_ROOT, value))
        model = load_register_map(map_path, where)
        maps[name[4:]] = {r.id: r for r in model.records if r.type == mux_type and r.id}
        maps[name[4:]]["path"] = map_path
    if not maps:
        fail(path, "[table] names no register map ('map.<name> = <file>')")
    return maps


def read_muxes(rows, section, maps, path, extra=()):
    require_columns(rows, ("terminal", "map", "register id") + extra, section, path)
    muxes = []
    for row in rows:
        terminal = parse_int(row["terminal"], row.where, "terminal")
        register_id = parse_int(row["register id"], row.where, "register id")
        if row["map"] not in maps:
            fail(row.where, "map '%s' is not named in [table]" % row["map"])
        record = maps[row["map"]].get(register_id)
        if record is None:
            fail(row.where, "0x%08X is no mux configuration register of %s"
                 % (register_id, os.path.basename(maps[row["map"]]["path"])))
        mux = Mux(terminal, row["map"], register_id, record.offset, row.where)
        for column in extra:
            setattr(mux, column.replace(" ", "_"), parse_int(row[column], row.where, column))
        muxes.append(mux)
    return muxes


def read_signal_codes(rows, path):
    require_columns(rows, ("signal codes", "terminals"), "signal_codes", path)
    codes = {}
    for row in rows:
        run = parse_range(row["signal codes"], row.where, "signal codes")
        terminals = parse_range(row["terminals"], row.where, "terminals")
        if len(run) != len(terminals):
            fail(row.where, "a run of %d codes and one of %d terminals" % (len(run), len(terminals)))
        for code, terminal in zip(run, terminals):
            if code in codes:
                fail(row.where, "signal code %d stated twice" % code)
            codes[code] = terminal
    return codes


def read_pairs(rows, path, signal_codes):
    require_columns(rows, ("signal code", "input"), "shared_pairs", path)
    pairs = []
    for row in rows:
        code = parse_int(row["signal code"], row.where, "signal code")
        value = parse_int(row["input"], row.where, "input")
        if code not in signal_codes:
            fail(row.where, "signal code %d is no source's code" % code)
        pairs.append((code, value, row.where))
    return pairs


def check_map(mux, pairs, where):
    codes = [code for code, _, _ in pairs]
    inputs = [value for _, value, _ in pairs]
    if len(set(codes)) != len(codes):
        fail(where, "the input map of terminal %d holds a signal code twice" % mux.terminal)
    if sorted(inputs) != list(range(len(inputs))):
        fail(where, "the inputs of terminal %d's map are not exactly 0 to %d"
             % (mux.terminal, len(inputs) - 1))


def check_counts(tables, counts, where):
    found = {"pxi_muxes": len(tables.pxi), "gpio_muxes": len(tables.gpio),
             "input_maps": len(tables.input_maps), "pairs": len(tables.shared) + 1}
    for name, value in counts.items():
        if name not in found:
            fail(where, "unknown count '%s'" % name)
        if found[name] != value:
            fail(where, "counts: %s=%d stated, %d found" % (name, value, found[name]))


def build_tables(path, sections):
    keys = sections.get("table", {})
    tables = Tables()
    tables.path = path
    tables.namespace = key(keys, "namespace", path)
    tables.header = key(keys, "header", path)
    tables.title = keys.get("title", ("", path))[0]
    maps = read_maps(path, keys, key(keys, "mux_type", path))
    signal_codes = read_signal_codes(sections.get("signal_codes", []), path)
    tables.pxi = read_muxes(sections.get("pxi_muxes", []), "pxi_muxes", maps, path)
    tables.gpio = read_muxes(sections.get("gpio_muxes", []), "gpio_muxes", maps, path)
    tables.shared = read_pairs(sections.get("shared_pairs", []), path, signal_codes)
    tables.input_maps = read_muxes(sections.get("input_maps", []), "input_maps", maps, path,
                                   ("signal code", "input"))
    for mux in tables.input_maps:
        if mux.signal_code not in signal_codes:
            fail(mux.where, "signal code %d is no source's code" % mux.signal_code)
        mux.pairs = [(c, v) for c, v, _ in tables.shared] + [(mux.signal_code, mux.input)]
        check_map(mux, tables.shared + [(mux.signal_code, mux.input, mux.where)], mux.where)
    seen = set()
    for mux in tables.pxi + tables.gpio + tables.input_maps:
        if mux.register_id in seen:
            fail(mux.where, "register 0x%08X appears twice" % mux.register_id)
        seen.add(mux.register_id)
    terminals = [m.terminal for m in tables.pxi + tables.gpio + tables.input_maps]
    if len(set(terminals)) != len(terminals):
        fail(path, "a terminal has two muxes")
    if "counts" in keys:
        check_counts(tables, parse_counts(*keys["counts"]), keys["counts"][1])
    return tables
