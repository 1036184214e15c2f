"""Checks of a read call description: each call on its own, each interface as a whole and
the cooling interface against the main interface."""

import re

from callmodel import IDENTIFIER, SCALARS, fail, parse_hex

BEFORE_GATE_CONDITIONS = ("is", "isNot", "notIn")


def check_input(c):
    for m in c.input:
        if "inout" in m.flags:
            fail(c.where, "input member %s cannot be in/out" % m.name)
        if m.array is not None and "notread" not in m.flags:
            fail(c.where, "opaque member %s must be marked notread" % m.name)
    for m in c.input[:-1]:
        if c.unsupported and "notread" not in m.flags:
            fail(c.where, "input member %s of an unsupported call must be marked notread"
                 % m.name)
        if not c.unsupported and "notread" in m.flags:
            fail(c.where, "only unsupported calls have members that are not read")


def check_output(c):
    inputs = {m.name: m for m in c.input}
    outputs = c.output[:-1]
    for m in outputs:
        if "ignored" in m.flags or "notread" in m.flags:
            fail(c.where, "output member %s cannot be ignored or not read" % m.name)
        if m.array is not None:
            fail(c.where, "output member %s cannot be opaque" % m.name)
        if "inout" in m.flags:
            source = inputs.get(m.name)
            if source is None or source.size != m.size or source.name == "status":
                fail(c.where, "in/out member %s has no input member of the same name and width"
                     % m.name)
    plain = [m for m in outputs if "inout" not in m.flags]
    if len(plain) > 1:
        fail(c.where, "more than one output member that is not in/out")
    if plain and outputs[0] is not plain[0]:
        fail(c.where, "the returned output member must come first")
    c.result = plain[0] if plain else None
    if c.returns is not None:
        if c.result is None or c.returns not in SCALARS or \
                SCALARS[c.returns][0] < c.result.size:
            fail(c.where, "'returns' must name a type at least as wide as the first output")


def check_variant(c):
    v = c.variant
    inputs = {m.name: m for m in c.input}
    if v.get("kind") != "levelCheckedReset":
        fail(c.where, "unknown variant")
        return
    level = inputs.get(v.get("levelMember"))
    params = inputs.get(v.get("parametersMember"))
    if level is None or level.type != "u32" or params is None or params.type != "u64":
        fail(c.where, "the reset variant needs a u32 level and a u64 address member")
    if [m.name for m in c.input[:-1]] != [v.get("levelMember"), v.get("parametersMember")]:
        fail(c.where, "the reset variant passes exactly the level and the address")
    if not isinstance(v.get("highestLevel"), int) or v.get("highestLevel") not in c.levels:
        fail(c.where, "the reset variant's highest level is not a setup level")
    if not isinstance(v.get("operation"), str) or not IDENTIFIER.match(v["operation"]):
        fail(c.where, "the reset variant names no operation")
    if len(c.output) != 1:
        fail(c.where, "the reset call returns only its status")
    if c.unsupported:
        fail(c.where, "an unsupported call has no variant")


def check_condition(c, condition, arguments):
    if not isinstance(condition, dict) or condition.get("member") not in arguments:
        fail(c.where, "a beforeGate condition names an input member of the call")
        return
    kinds = [k for k in BEFORE_GATE_CONDITIONS if k in condition]
    if len(kinds) != 1 or len(condition) != 2:
        fail(c.where, "a beforeGate condition is {member, one of %s}"
             % ", ".join(BEFORE_GATE_CONDITIONS))
        return
    value = condition[kinds[0]]
    values = value if kinds[0] == "notIn" else [value]
    if not isinstance(values, list) or not values or \
            not all(isinstance(v, int) and v >= 0 for v in values):
        fail(c.where, "beforeGate values are non-negative integers")


def check_before_gate(c):
    arguments = {m.name for m in c.input[:-1]}
    for check in c.before_gate:
        if not isinstance(check, dict) or not isinstance(check.get("refuse"), list) or \
                not check["refuse"] or not isinstance(check.get("status"), str) or \
                not all(IDENTIFIER.match(p) for p in check["status"].split("::")):
            fail(c.where, "beforeGate entries are {refuse: [conditions], status: code name}")
            continue
        for condition in check["refuse"]:
            check_condition(c, condition, arguments)
    if c.before_gate and (c.unsupported or c.variant is not None):
        fail(c.where, "only calls that reach their operation check before the gate")


FORWARD_KEYS = ("service", "method", "arguments", "withCall")
ADAPTER = re.compile(r"^(?P<name>[A-Za-z_][A-Za-z0-9_]*)\((?P<arguments>[^()]*)\)$")


def forward_value_ok(c, name):
    """Whether an argument of a forward or of an adapter names something the operation has."""
    members = {m.name for m in c.input[:-1]}
    return name in members or name in ("status", "call")


def check_argument(c, token):
    if not isinstance(token, str):
        fail(c.where, "a forward argument is a text")
        return
    adapter = ADAPTER.match(token)
    if adapter is None:
        if not forward_value_ok(c, token):
            fail(c.where, "forward argument %r is not an input member, status or call" % token)
        return
    inner = [a.strip() for a in adapter.group("arguments").split(",") if a.strip()]
    for name in inner:
        if name == "status" or not forward_value_ok(c, name):
            fail(c.where, "adapter %r takes input members or the call" % token)


def check_forward(c, services):
    if c.forward is None or c.unsupported or c.variant is not None:
        c.forward = None
        return
    f = c.forward
    if set(f) - set(FORWARD_KEYS) or f.get("service") not in services:
        fail(c.where, "a forward is {service: a key of device.services, method, arguments, "
             "withCall}")
        c.forward = None
        return
    methods = f.get("method", c.name)
    if isinstance(methods, str):
        methods = [methods]
    if not isinstance(methods, list) or not methods or \
            not all(isinstance(m, str) and IDENTIFIER.match(m) for m in methods):
        fail(c.where, "a forward's method is a name or a list of names")
        methods = [c.name]
    if "arguments" in f and not isinstance(f["arguments"], list):
        fail(c.where, "a forward's arguments are a list")
    if not isinstance(f.get("withCall", False), bool):
        fail(c.where, "withCall is true or false (a forward with its own arguments ignores it)")
    if c.refused_result != 0:
        fail(c.where, "a forward answers 0 when refused")
    c.forward_methods = methods
    c.forward_service = f["service"]
    for token in f.get("arguments", []):
        check_argument(c, token)


def check_checks(c):
    members = {m.name for m in c.input[:-1]}
    if not isinstance(c.checks, list):
        fail(c.where, "checks is a list")
        c.checks = []
        return
    for check in c.checks:
        if not isinstance(check, dict) or set(check) != {"check", "of"} or \
                not isinstance(check["check"], str) or not IDENTIFIER.match(check["check"]) or \
                check["of"] not in members:
            fail(c.where, "a check is {check: the device's check method, of: an input member}")
    if c.checks and (c.unsupported or c.variant is not None):
        fail(c.where, "only calls that reach their operation check behind the gate")


def check_call(c, levels, services):
    c.levels = levels
    check_input(c)
    check_output(c)
    if c.variant is not None:
        check_variant(c)
    check_before_gate(c)
    check_checks(c)
    check_forward(c, services)
    if isinstance(c.refused_result, bool) or not isinstance(c.refused_result, int) or \
            (c.refused_result != 0 and c.result is None):
        fail(c.where, "refusedResult is an integer, for a call with a result")


def check_unsupported(d):
    if "unsupportedCalls" not in d or "unsupportedStatus" not in d:
        fail(d["where"], "the main interface lists its unsupported calls and status")
        return
    listed = d["unsupportedCalls"]
    flagged = set(c.name for c in d["calls"] if c.unsupported)
    if len(set(listed)) != len(listed):
        fail(d["where"], "the unsupported list names a call twice")
    if flagged != set(listed) or \
            any(c.group != d.get("unsupportedGroup") for c in d["calls"] if c.unsupported):
        fail(d["where"], "calls flagged unsupported %s differ from the list %s"
             % (sorted(flagged), sorted(listed)))


def check_in_out_list(d):
    listed = set(d.get("inOutCalls", []))
    having = set(c.full_name() for c in d["calls"]
                 if any("inout" in m.flags for m in c.output))
    if listed != having:
        fail(d["where"], "calls with in/out members %s differ from the list %s"
             % (sorted(having), sorted(listed)))


def check_interface(d, services):
    """Checks of one interface as a whole (the main interface lists more than the cooling).
    services: the device's services, which the forwards name."""
    for c in d["calls"]:
        check_call(c, d["gateLevels"], services)
    if len(d["calls"]) != d["callCount"]:
        fail(d["where"], "states %s calls; the groups hold %d" % (d["callCount"], len(d["calls"])))
    for t in d.get("unusedTypes", []):
        value = parse_hex(t, d["where"], "unused type", 0xFF)
        if any(c.type == value for c in d["calls"]):
            fail(d["where"], "type %s is listed as unused but has calls" % t)
    directed = d.get("directedGroup")
    for c in d["calls"]:
        if c.direction != 0 and c.group != directed:
            fail(c.where, "only the calls of group %s carry direction bits" % directed)


def check_main(d):
    check_unsupported(d)
    check_in_out_list(d)
    device = d.get("device", {})
    for key in ("class", "namespace"):
        if not isinstance(device.get(key), str):
            fail(d["where"], "the device names its %s" % key)
    services = device.get("services")
    if not isinstance(services, dict) or not all(
            isinstance(v, dict) and set(v) == {"type", "header"} and
            all(isinstance(x, str) for x in v.values()) for v in services.values()):
        fail(d["where"], "the device's services map names to {type, header}")
    headers = device.get("headers")
    if not isinstance(headers, list) or not headers or \
            not all(isinstance(h, str) for h in headers):
        fail(d["where"], "the device lists the headers its operation frames include")


def cross_check(main, cooling):
    by_name = {(c.group, c.name): c for c in main["calls"]}
    for c in cooling["calls"]:
        m = by_name.get((c.group, c.name))
        if m is None:
            fail(c.where, "the main interface has no call %s" % c.full_name())
            continue
        same = (m.code == c.code and m.in_size == c.in_size and m.out_size == c.out_size
                and m.level == c.level and m.unsupported == c.unsupported
                and len(m.input) == len(c.input) and len(m.output) == len(c.output)
                and all(a.same_layout(b) for a, b in zip(m.input, c.input))
                and all(a.same_layout(b) for a, b in zip(m.output, c.output)))
        if not same:
            fail(c.where, "differs from the main interface's call of the same name")
    groups = set(c.group for c in cooling["calls"])
    if len(cooling["calls"]) != len([c for c in main["calls"] if c.group in groups]):
        fail(cooling["where"], "the main interface's cooling group holds other calls")
