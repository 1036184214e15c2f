"""Member maps held by value: the window each one gets from its owner, and the checks of a
member's description against its slot.

A member takes its owner's accessor, `base` = owner's base - owner's window start + its
offset, and a window start from the description. Its window size is either fixed
(`size=`) or, with `window=clamped`, the part of the owner's window that falls inside the
member's span (`size=` then gives the span), computed when the owner is constructed by
arm::RegisterMapEngine::memberWindowSize."""

from regmap_common import fail

WINDOW_RULES = ("fixed", "clamped")


def parse(sub, where):
    rule = sub.get("window", "fixed")
    if rule not in WINDOW_RULES:
        fail(where, "submap window=%s not understood (fixed or clamped)" % rule)
    sub["window"] = rule
    if rule == "clamped" and sub["start"] != 0:
        fail(where, "a clamped member window starts at 0")


def check(model, load_member):
    """A member with a clamped window: its description is of the class named in the slot,
    takes the owner's access path, and its registers lie inside its span."""
    for sub in model.submaps:
        if sub["window"] != "clamped":
            continue
        member = load_member(sub["description"])
        if member.cls != sub["class"] or member.access_path != model.access_path:
            fail(sub["where"], "the member map's description is of another class or path")
        extent = max(r.offset for r in member.records) + 1
        if extent > sub["size"]:
            fail(sub["where"], "member map's registers reach word 0x%X, beyond its span 0x%X"
                 % (extent - 1, sub["size"]))


def constructor_arguments(model, sub, hexu):
    """The member's constructor arguments after the accessor."""
    if not model.windowed:
        return "%s, %s, %s" % (hexu(sub["base"]), hexu(sub["start"]), hexu(sub["size"]))
    base = "base - windowStart + %s" % hexu(sub["base"])
    if sub["window"] == "clamped":
        size = ("arm::RegisterMapEngine::memberWindowSize(base, windowStart, windowSize, %s, %s)"
                % (hexu(sub["base"]), hexu(sub["size"])))
    else:
        size = hexu(sub["size"])
    return "%s, %s, %s" % (base, hexu(sub["start"]), size)
