"""The two kinds of error table, built from a description and checked: every derived value
is recomputed and compared with what the description states."""

from description import (fail, parse_counts, parse_int, parse_list, parse_range,
                         require_columns)

INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1


class Table:
    """What the emitter needs: kind, class, namespace, header, and the kind's tables."""

    def __init__(self, path, keys):
        self.path = path
        self.kind = key(keys, "kind", path)
        self.cls = key(keys, "class", path)
        self.namespace = key(keys, "namespace", path)
        self.header = key(keys, "header", path)
        self.title = keys.get("title", ("", path))[0]
        if "counts" not in keys:
            fail(path, "[table] needs 'counts'")
        text, self.counts_where = keys["counts"]
        self.counts = parse_counts(text, self.counts_where)


def key(keys, name, path):
    if name not in keys:
        fail(path, "[table] needs '%s'" % name)
    return keys[name][0]


def check_count(table, name, actual):
    stated = table.counts.get(name)
    if stated is None:
        fail(table.counts_where, "counts must state '%s'" % name)
    if stated != actual:
        fail(table.counts_where, "%s: stated %d, the table holds %d" % (name, stated, actual))


# ---------------------------------------------------------------------------------------
# Error map: private ID -> public status code, and each code back to its first ID
# ---------------------------------------------------------------------------------------

def build_error_map(table, sections):
    rows = sections.get("pairs", [])
    require_columns(rows, ("order", "private ids", "public code"), "pairs", table.path)
    table.pairs = read_pairs(rows)
    table.reverse = first_id_of_each_code(table.pairs)
    check_stated_reverse(table, sections.get("reverse", []))
    check_count(table, "private_ids", len(table.pairs))
    check_count(table, "public_codes", len(table.reverse))


def read_pairs(rows):
    """Pairs in the order the table adds them; checks the order column and unique IDs."""
    pairs, seen = [], {}
    for row in rows:
        orders = parse_range(row["order"], row.where, "order")
        ids = parse_list(row["private ids"], row.where, "private id")
        code = parse_int(row["public code"], row.where, "public code")
        if orders[0] != len(pairs) + 1 or len(orders) != len(ids):
            fail(row.where, "order %s does not follow %d with %d IDs"
                 % (row["order"], len(pairs), len(ids)))
        if not INT32_MIN <= code < 0:
            fail(row.where, "public code %d is not a negative 32-bit status" % code)
        for private_id in ids:
            if not 0 < private_id <= 0xFFFF:
                fail(row.where, "private id %d does not fit in 16 bits" % private_id)
            if private_id in seen:
                fail(row.where, "private id %d already at %s" % (private_id, seen[private_id]))
            seen[private_id] = row.where
            pairs.append((private_id, code))
    return pairs


def first_id_of_each_code(pairs):
    reverse = {}
    for private_id, code in pairs:
        reverse.setdefault(code, private_id)
    return reverse


def check_stated_reverse(table, rows):
    """Every code that several IDs share must be stated with the ID it maps back to."""
    shared = {code for code in table.reverse
              if sum(1 for _, c in table.pairs if c == code) > 1}
    stated = set()
    for row in rows:
        code = parse_int(row["public code"], row.where, "public code")
        private_id = parse_int(row["private id"], row.where, "private id")
        if table.reverse.get(code) != private_id:
            fail(row.where, "code %d maps back to %s, not %d"
                 % (code, table.reverse.get(code), private_id))
        stated.add(code)
    missing = sorted(shared - stated)
    if missing:
        fail(table.path, "[reverse] must state the shared codes %s" % missing)


# ---------------------------------------------------------------------------------------
# Error-to-mux-input map: error ID <-> mux input, inputs exactly 0 to n-1
# ---------------------------------------------------------------------------------------

def build_mux_input_map(table, sections, keys):
    rows = sections.get("runs", [])
    require_columns(rows, ("error ids", "mux inputs"), "runs", table.path)
    table.entries = read_runs(rows)
    check_inputs_dense(table)
    check_id_ranges(table, keys)
    check_count(table, "entries", len(table.entries))


def read_runs(rows):
    """(error id, input) in table order; checks run lengths and unique IDs and inputs."""
    entries, ids, inputs = [], {}, {}
    for row in rows:
        run_ids = parse_range(row["error ids"], row.where, "error ids")
        run_inputs = parse_range(row["mux inputs"], row.where, "mux inputs")
        if len(run_ids) != len(run_inputs):
            fail(row.where, "%d error ids against %d inputs" % (len(run_ids), len(run_inputs)))
        for error_id, mux_input in zip(run_ids, run_inputs):
            for value, seen, what in ((error_id, ids, "error id"), (mux_input, inputs, "input")):
                if value in seen:
                    fail(row.where, "%s %d already at %s" % (what, value, seen[value]))
                seen[value] = row.where
            entries.append((error_id, mux_input))
    return entries


def check_inputs_dense(table):
    inputs = sorted(mux_input for _, mux_input in table.entries)
    if inputs != list(range(len(inputs))):
        fail(table.path, "the inputs are not exactly 0 to %d" % (len(inputs) - 1))
    if len(inputs) > 256:
        fail(table.path, "%d inputs do not fit in an 8-bit input number" % len(inputs))


def check_id_ranges(table, keys):
    if "id_ranges" not in keys:
        fail(table.path, "[table] needs 'id_ranges'")
    text, where = keys["id_ranges"]
    allowed = set()
    for item in text.split(","):
        allowed.update(parse_range(item, where, "id range"))
    for error_id, _ in table.entries:
        if error_id not in allowed:
            fail(where, "error id %d lies outside the block's id ranges" % error_id)


def build_table(path, sections):
    keys = sections.get("table")
    if keys is None:
        fail(path, "no [table] section")
    table = Table(path, keys)
    if table.kind == "error_map":
        build_error_map(table, sections)
    elif table.kind == "mux_input_map":
        build_mux_input_map(table, sections, keys)
    else:
        fail(keys["kind"][1], "kind must be error_map or mux_input_map")
    return table
