"""Two field facts of the board maps beyond the access kind of their register, as [fields]
columns and engine flags:
  read = no          `read` by ID refuses the field's ID although its register is readable
                     (a strobe that reads back nothing);
  alias_format = no  the format query through the register's bit-30 alias leaves the field
                     out (the alias describes the register without its strobes)."""

from regmap_common import fail

COLUMNS = {"read", "alias_format"}
READ_KINDS = ("RO", "RW", "DRW", "DRO")


def _no_or_empty(row, column):
    cell = row.cell(column)
    if cell not in ("", "no"):
        fail(row.where, "%s '%s' not understood (no, or empty)" % (column, cell))
    return cell == "no"


def parse(row, facts):
    facts.read_refused = _no_or_empty(row, "read")
    facts.hidden_by_alias = _no_or_empty(row, "alias_format")


def copy(facts, field):
    field.read_refused = facts.read_refused
    field.hidden_by_alias = facts.hidden_by_alias


def check(field):
    r = field.record
    if field.read_refused and r.kind not in READ_KINDS:
        fail(field.where, "read = no on a field of a register that read refuses anyway")
    if field.hidden_by_alias and not r.alias:
        fail(field.where, "alias_format = no on a field of a register without alias")


def engine_flags(field):
    flags = []
    if field.width == 1 and field.rule == "flag":
        flags.append("arm::kFieldFlagNonZero")
    if field.read_refused:
        flags.append("arm::kFieldFlagReadRefused")
    if field.hidden_by_alias:
        flags.append("arm::kFieldFlagHiddenByAlias")
    return " | ".join(flags) if flags else "0"
