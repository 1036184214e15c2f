"""Register groups placed on the constructor's status.

A [registers] row with `group = yes` belongs to a register group. A map with groups takes
the status record as the constructor's second argument and reads it only to decide whether
to place the groups: with an error in it, the group records stay unplaced (address 0, soft
copy 0, clean, outside the window, so every hardware access to them answers -52006) until
`reinitialize` places them. The single registers are placed in every case."""

from regmap_common import fail

COLUMN = "group"


def parse(row):
    cell = row.cell(COLUMN)
    if cell not in ("", "yes"):
        fail(row.where, "group '%s' not understood (yes, or empty)" % cell)
    return cell == "yes"


def records(model):
    return [r for r in model.records if r.group]


def check(model):
    if records(model) and not (model.windowed and model.reinitialize):
        fail(model.path, "register groups need a windowed map with reinitialize")


def status_parameter(model):
    """The constructor's status parameter, or nothing for a map without groups."""
    return ", nQVBRALS100::tStatus& status" if records(model) else ""


def emit_table(model, s, prefix):
    group = records(model)
    if group:
        s("constexpr uint16_t %sGroupRecords[] = {%s};"
          % (prefix, ", ".join(str(r.index) for r in group)))


def emit_placement(model, s, prefix):
    """After attach: the groups stay unplaced when the constructor's status holds an error."""
    group = records(model)
    if not group:
        return
    s("   if (status.isFatal())")
    s("   {")
    s("      leaveUnplaced(%sGroupRecords, %d);" % (prefix, len(group)))
    s("   }")
