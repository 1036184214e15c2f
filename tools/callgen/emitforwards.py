"""The forwards of the board-device operations to their services, and the table of them that
the forwards test runs over a recording service.

A forward is a template over the object that serves the calls (the board device, or the test's
recording stand-in): it asks that object to serve the call's service, through the one place that
answers a service not set up, and calls the service's method (or methods, in turn) with the
arguments the call description names; named adapters are the object's (services/CallAdapters.h)."""

from callchecks import ADAPTER
from emitcommon import HEADER_NOTE, EVENT, STATUS, operation_calls, operation_name, result_type

FORWARD_ANSWER = "kForwardAnswer"


def forwarded(main):
    return [c for c in operation_calls(main) if c.forward is not None]


def argument_tokens(c):
    f = c.forward
    if "arguments" in f:
        return list(f["arguments"])
    tokens = ["call"] if f.get("withCall") else []
    tokens += [m.name for m in c.input[:-1] if "ignored" not in m.flags]
    return tokens + ["status"]


def render(token, value):
    """The C++ of one argument; value gives that of a member, 'call' or 'status'."""
    adapter = ADAPTER.match(token)
    if adapter is None:
        return value(token)
    inner = [a.strip() for a in adapter.group("arguments").split(",") if a.strip()]
    return "host.%s(%s)" % (adapter.group("name"), ", ".join(value(a) for a in inner))


def inouts(c):
    return {m.name for m in c.output[:-1] if "inout" in m.flags}


def forward_value(c):
    io = inouts(c)

    def value(name):
        if name == "call":
            return "eventDescriptor"
        if name == "status":
            return "status"
        return ("*%s" if name in io else "%s") % name
    return value


def service_type(main, c):
    return main["device"]["services"][c.forward_service]["type"]


def parameters(c):
    io = inouts(c)
    params = ["Host& host", "[[maybe_unused]] " + EVENT]
    for m in c.input[:-1]:
        params.append("[[maybe_unused]] " + (("%s* %s" if m.name in io else "%s %s")
                                             % (m.argtype, m.name)))
    params.append(STATUS)
    return params


def emit_forward(w, main, c):
    result = result_type(c)
    args = ", ".join(render(t, forward_value(c)) for t in argument_tokens(c))
    steps = ["service.%s(%s)" % (m, args) for m in c.forward_methods]
    w("   %sstatic %s %s(%s)\n   {\n" % ("" if result == "void" else "[[nodiscard]] ", result,
                                         operation_name(c), ",\n      ".join(parameters(c))))
    if result == "void":
        body = "".join("%s; " % s for s in steps)
        w("      host.template serve<%s>(\n          status, [&](auto& service) { %s});\n   }\n"
          % (service_type(main, c), body))
    else:
        body = "".join("%s; " % s for s in steps[:-1]) + "return %s; " % steps[-1]
        w("      return host.template serve<%s>(\n          status, [&](auto& service) -> %s { %s});\n"
          "   }\n" % (service_type(main, c), result, body))


def gen_service_forwards(main):
    out = []
    w = out.append
    w(HEADER_NOTE % "qv5917.json")
    w("//\n// The forward of every board-device operation that a service serves: the service, its\n"
      "// method(s) and the arguments, as the call description names them. Host is the object\n"
      "// that serves the calls: serve<Service>(status, work) runs work on the service or answers\n"
      "// that it is not set up, and the named adapters are its members.\n")
    w("#pragma once\n\n#include <stdint.h>\n\n")
    headers = sorted(set(v["header"] for v in main["device"]["services"].values()))
    for header in ["qvbral/protons/driver/tEventDescriptor.h",
                   "qvbral/quarks/status/status.h"] + headers:
        w("#include <%s>\n" % header)
    w("\nnamespace %s\n{\n\ntemplate <class Host>\nstruct ServiceForwards\n{\n"
      % main["device"]["namespace"])
    for c in forwarded(main):
        emit_forward(w, main, c)
    w("};\n\n}  // namespace %s\n" % main["device"]["namespace"])
    return "".join(out)


# ---- the table of the forwards test

BASES = {"u8": 0x40, "u16": 0x4100, "u32": 0x42000000, "u64": 0x4300000000, "i32": 0x44000000,
         "bool": 1}


def test_values(c):
    """A distinct value per input member, so that a swapped argument shows."""
    return {m.name: "%s(0x%X)" % (m.argtype, BASES[m.type] + 0x11 * (i + 1))
            for i, m in enumerate(c.input[:-1])}


def emit_case(w, main, c):
    values = test_values(c)
    io = inouts(c)

    def operand(name):
        if name in ("call", "status"):
            return name
        return name if name in io else values[name]

    def expected(name):
        return operand(name)

    arguments = ["host", "call"] + [("&%s" % m.name) if m.name in io else values[m.name]
                                    for m in c.input[:-1]] + ["status"]
    w("    {\"%s\",\n     [](Host& host, const nQVBRAL000::tEventDescriptor& call,\n"
      "        nQVBRALS100::tStatus& status, typename Case::Records& expected) -> uint64_t\n"
      "     {\n" % operation_name(c))
    for m in c.input[:-1]:
        if m.name in io:
            w("        %s %s = %s;\n" % (m.argtype, m.name, values[m.name]))
    recorded = ", ".join("forwardArgument(%s)" % render(t, expected) for t in argument_tokens(c))
    service = c.forward_service
    w("        expected = {%s};\n" % ", ".join(
        "{\"%s\", \"%s\", {%s}}" % (service, m, recorded) for m in c.forward_methods))
    call = "ServiceForwards<Host>::%s(%s)" % (operation_name(c), ", ".join(arguments))
    if result_type(c) == "void":
        w("        %s;\n        return 0;\n     },\n     0},\n" % call)
    else:
        w("        return static_cast<uint64_t>(%s);\n     },\n     static_cast<uint64_t>("
          "static_cast<%s>(%s))},\n" % (call, result_type(c), FORWARD_ANSWER))


def gen_forward_cases(main):
    out = []
    w = out.append
    w(HEADER_NOTE % "qv5917.json")
    w("//\n// The table of the forwards test (tests/board/forwards_test.cpp), which includes it at\n"
      "// namespace scope after defining forwardtest::forwardArgument (an argument as a number)\n"
      "// and forwardtest::%s (what its recording service answers): one case per forwarded\n"
      "// operation, with a distinct value per input member, the records the service must see\n"
      "// (service name, method, every argument) and the result the operation must return.\n"
      % FORWARD_ANSWER)
    w("#pragma once\n\n#include <stdint.h>\n\n#include <vector>\n\n"
      "#include <qv5917_driver/qvbralcodegen/qv5917ServiceForwards.h>\n\n")
    methods = sorted(set(m for c in forwarded(main) for m in c.forward_methods))
    w("// Every method a forward calls.\n#define QV5917_FORWARD_METHODS(X) \\\n")
    w(" \\\n".join("   X(%s)" % m for m in methods) + "\n\n")
    w("namespace forwardtest\n{\n\n")
    w("// The name of every service in the call description.\ntemplate <class Service>\n"
      "struct ForwardServiceName;\n")
    for name, service in sorted(main["device"]["services"].items()):
        w("template <>\nstruct ForwardServiceName<%s>\n{\n   static constexpr const char* kName = "
          "\"%s\";\n};\n" % (service["type"], name))
    w("\n// Host: the recording stand-in that serves the calls; Case: {name, run, result} with\n"
      "// Case::Records the records a run must leave.\n"
      "template <class Host, class Case>\nstd::vector<Case> forwardCases()\n{\n"
      "   using namespace %s;\n   return {\n" % main["device"]["namespace"])
    for c in forwarded(main):
        emit_case(w, main, c)
    w("   };\n}\n\n}  // namespace forwardtest\n")
    return "".join(out)
