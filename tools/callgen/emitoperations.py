"""The board-device operations the interfaces call: their list with exact signatures, the
compile-time signature checks, and the generated frame of every operation (its checks before
the gate, its IO gate at the described level, and its forward or the device's own work)."""

from emitcommon import (BOTH, HEADER_NOTE, RESET_SIGNATURE, level_of, operation_calls,
                        operation_name, operation_parameters, reset_variant, result_type)

BEHIND_GATE = "_behindGate"


def condition_text(condition):
    member = condition["member"]
    if "is" in condition:
        return "%s == %d" % (member, condition["is"])
    if "isNot" in condition:
        return "%s != %d" % (member, condition["isNot"])
    return " && ".join("%s != %d" % (member, v) for v in condition["notIn"])


def check_text(check):
    parts = [condition_text(c) for c in check["refuse"]]
    if len(parts) == 1:
        return parts[0]
    return " || ".join("(%s)" % p for p in parts)


def describe_before_gate(c):
    return "; ".join("%s -> %s" % (check_text(b), b["status"]) for b in c.before_gate)


def emit_list_comment(w, main):
    w("// Operations, their IO-gate level, how they are served and the checks they make before\n"
      "// the gate:\n")
    for c in operation_calls(main):
        served = ("service %s" % c.forward_service) if c.forward else "the device's own"
        w("//    %-58s level %2d, %s" % (operation_name(c), c.level, served))
        if c.before_gate:
            w("; before the gate: %s" % describe_before_gate(c))
        w("\n")
    variant = reset_variant(main)
    w("// Also called: the device template's reset, by the reset call after its level check\n"
      "// (level above %d -> -52005), with the template's own level-0 gate.\n"
      % variant["highestLevel"])
    w("// Not called (answered by the decoder with %d): %s.\n"
      % (main["unsupportedStatus"],
         ", ".join(c.full_name() for c in main["calls"] if c.unsupported)))


def emit_x_list(w, macro, calls, suffix=""):
    w("#define %s(X) \\\n" % macro)
    lines = []
    for c in calls:
        params, args = operation_parameters(c)
        lines.append("   X(%s, %s%s, %s, %s)" % (result_type(c), operation_name(c), suffix, params,
                                                  args))
    w(" \\\n".join(lines) if lines else "   /* none */")
    w("\n\n")


def emit_signature_check(w, label, interface, with_reset):
    w("// True when Device has every operation the %s interface calls, with exactly its\n"
      "// signature (inherited operations count); anything else does not compile.\n" % label)
    w("template <class Device>\nconstexpr bool checkDeviceOperations_%s()\n{\n" % label)
    entries = [(result_type(c), operation_parameters(c)[0], operation_name(c))
               for c in operation_calls(interface)]
    if with_reset:
        entries.append((RESET_SIGNATURE[0], RESET_SIGNATURE[1], reset_variant(interface)["operation"]))
    for result, params, name in entries:
        w("   {\n      [[maybe_unused]] %s (Device::*operation)%s =\n         &Device::%s;\n   }\n"
          % (result, params, name))
    w("   return true;\n}\n\n")


def gen_operations(main, cooling):
    out = []
    w = out.append
    w(HEADER_NOTE % BOTH)
    w("//\n// The board-device operations that the generated call interfaces call, with the exact\n"
      "// signature each must have. The board device declares them in its class body with\n"
      "//    QV5917_DEVICE_OPERATION_DECLARATIONS\n"
      "// and the work of the operations that are not forwards, run behind their gate, with\n"
      "//    QV5917_DEVICE_BEHIND_GATE_DECLARATIONS\n"
      "// Each list entry is X(returnType, name, (parameters), (arguments)). The decoders check\n"
      "// at compile time that their device type has every operation they call with exactly\n"
      "// this signature (checkDeviceOperations_qv5917 / _pxiCooling), so the device and the\n"
      "// interfaces cannot drift apart.\n//\n")
    emit_list_comment(w, main)
    w("#pragma once\n\n#include <stdint.h>\n\n")
    w("#include <qvbral/protons/driver/tEventDescriptor.h>\n")
    w("#include <qvbral/quarks/status/status.h>\n\n")
    emit_x_list(w, "QV5917_DEVICE_OPERATIONS", operation_calls(main))
    emit_x_list(w, "QV5917_PXICOOLING_DEVICE_OPERATIONS", operation_calls(cooling))
    emit_x_list(w, "QV5917_DEVICE_BEHIND_GATE_OPERATIONS",
                [c for c in operation_calls(main) if c.forward is None], BEHIND_GATE)
    w("#define QV5917_DECLARE_DEVICE_OPERATION(returnType, name, parameters, arguments) \\\n"
      "   returnType name parameters;\n")
    w("#define QV5917_DEVICE_OPERATION_DECLARATIONS \\\n"
      "   QV5917_DEVICE_OPERATIONS(QV5917_DECLARE_DEVICE_OPERATION)\n")
    w("#define QV5917_DEVICE_BEHIND_GATE_DECLARATIONS \\\n"
      "   QV5917_DEVICE_BEHIND_GATE_OPERATIONS(QV5917_DECLARE_DEVICE_OPERATION)\n\n")
    w("namespace qv5917_driver\n{\n\n")
    emit_signature_check(w, "qv5917", main, True)
    emit_signature_check(w, "pxiCooling", cooling, False)
    w("}  // namespace qv5917_driver\n")
    return "".join(out)


def refused_text(c):
    if result_type(c) == "bool":
        return "true" if c.refused_result else "false"
    return str(c.refused_result)


def work_text(c, device_class):
    """What the frame runs behind the gate: the checks, then the forward or the device's work."""
    _, args = operation_parameters(c)
    checks = "".join("%s(eventDescriptor, %s, status); " % (k["check"], k["of"]) for k in c.checks)
    if c.forward is None:
        work = "%s%s%s" % (operation_name(c), BEHIND_GATE, args)
    else:
        work = "ServiceForwards<%s>::%s(*this, %s)" % (device_class, operation_name(c), args[1:-1])
    if result_type(c) == "void":
        return "%s%s;" % (checks, work)
    return "%sreturn %s;" % (checks, work)


def emit_frame(w, c, device_class, levels):
    params, _ = operation_parameters(c)
    w("%s %s::%s%s\n{\n" % (result_type(c), device_class, operation_name(c), params))
    for check in c.before_gate:
        w("   if (%s)\n   {\n      QV_SET_STATUS(status, %s);\n   }\n"
          % (check_text(check), check["status"]))
    level = level_of(c, levels)
    if result_type(c) == "void":
        w("   gatedCall(eventDescriptor, %s, status,\n             [&] { %s });\n}\n\n"
          % (level, work_text(c, device_class)))
    else:
        w("   return gatedCall(eventDescriptor, %s, status, %s,\n"
          "                    [&] { %s });\n}\n\n"
          % (level, refused_text(c), work_text(c, device_class)))


def gen_frames(main):
    device = main["device"]
    levels = main["gateLevels"]
    out = []
    w = out.append
    w(HEADER_NOTE % "qv5917.json")
    w("//\n// The frame of every operation of the board device: the checks it makes before the\n"
      "// gate (on the caller's status), its IO gate at the level of its call description, and\n"
      "// behind the gate its checks, then either the forward to its service\n"
      "// (qv5917ServiceForwards.h) or the device's own work (<operation>%s).\n\n" % BEHIND_GATE)
    for header in device["headers"]:
        w("#include <%s>\n" % header)
    w("\n")
    w("#include <qv5917_driver/qvbralcodegen/qv5917ServiceForwards.h>\n")
    w("#include <qvbral/quarks/status/status.h>\n\n")
    w("namespace %s\n{\n\n" % device["namespace"])
    for number, name in sorted(levels.items()):
        w("static_assert(%s::Level::%s == %d, \"gate level %s is %d\");\n"
          % (device["class"], name, number, name, number))
    w("\n")
    for c in operation_calls(main):
        emit_frame(w, c, device["class"], levels)
    w("}  // namespace %s\n" % device["namespace"])
    return "".join(out)
