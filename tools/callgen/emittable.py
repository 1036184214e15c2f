"""The table of every call of the two interfaces (for tests and diagnostics)."""

from emitcommon import BOTH, HEADER_NOTE, operation_name


def member_flags(m, c, output):
    flags = []
    if "ignored" in m.flags:
        flags.append("kMemberIgnored")
    if "notread" in m.flags:
        flags.append("kMemberNotRead")
    if "inout" in m.flags:
        flags.append("kMemberInOut")
    if output and c.result is m:
        flags.append("kMemberResult")
    if m.name == "status" and m is (c.output[-1] if output else c.input[-1]):
        flags.append("kMemberStatus")
    if m.type == "bool":
        flags.append("kMemberBool")
    return " | ".join(flags) if flags else "0"


def gen_table_header(main, cooling):
    out = []
    w = out.append
    w(HEADER_NOTE % BOTH)
    w("//\n// A table of every call of the two call interfaces, in description order: code, group,\n"
      "// call, the device operation it reaches (null when none), block sizes, the IO-gate level\n"
      "// (kNoGate when the call enters none), whether the board supports it, and the members of\n"
      "// both blocks.\n")
    w("#pragma once\n\n#include <stdint.h>\n\n")
    w("namespace qv5917_driver\n{\nnamespace calls\n{\n\n")
    w("enum : uint32_t\n{\n   kMemberIgnored = 1,   // passed to the operation, which does not use it\n"
      "   kMemberNotRead = 2,   // not taken from the block: the call has no operation\n"
      "   kMemberInOut = 4,     // output member filled from the input member of the same name\n"
      "   kMemberResult = 8,    // output member holding the operation's result\n"
      "   kMemberStatus = 16,   // the status word closing the block\n"
      "   kMemberBool = 32,     // a byte holding 0 or 1\n};\n\n")
    w("constexpr int32_t kNoGate = -1;\n\n")
    w("struct CallMember\n{\n   const char* name;\n   uint32_t offset;\n   uint32_t size;\n"
      "   uint32_t flags;\n};\n\n")
    w("struct CallDescription\n{\n   uint32_t code;\n   const char* group;\n   const char* name;\n"
      "   const char* operation;\n   uint32_t inSize;\n   uint32_t outSize;\n   int32_t level;\n"
      "   bool unsupported;\n   const CallMember* input;\n   uint32_t inputCount;\n"
      "   const CallMember* output;\n   uint32_t outputCount;\n};\n\n")
    w("constexpr uint32_t kCallCount_qv5917 = %d;\n" % len(main["calls"]))
    w("extern const CallDescription kCalls_qv5917[kCallCount_qv5917];\n")
    w("constexpr uint32_t kCallCount_pxiCooling = %d;\n" % len(cooling["calls"]))
    w("extern const CallDescription kCalls_pxiCooling[kCallCount_pxiCooling];\n\n")
    w("}  // namespace calls\n}  // namespace qv5917_driver\n")
    return "".join(out)


def gen_table_source(main, cooling):
    out = []
    w = out.append
    w(HEADER_NOTE % BOTH)
    w("#include <qv5917_driver/qvbralcodegen/qv5917CallTable.h>\n\n")
    w("// The decoders are templates over the device; including them here compiles what does not\n"
      "// depend on the device type with the driver library.\n")
    w("#include <qv5917_driver/qvbralcodegen/tInterface_pxiCooling.h>\n")
    w("#include <qv5917_driver/qvbralcodegen/tInterface_qv5917.h>\n\n")
    w("namespace qv5917_driver\n{\nnamespace calls\n{\nnamespace\n{\n\n")
    for label, interface in (("qv5917", main), ("pxiCooling", cooling)):
        for c in interface["calls"]:
            for suffix, members, output in (("In", c.input, False), ("Out", c.output, True)):
                w("const CallMember k%s_%s_%s[] = {\n" % (label, c.full_name(), suffix))
                for m in members:
                    w("   {\"%s\", %d, %d, %s},\n" % (m.name, m.offset, m.size,
                                                     member_flags(m, c, output)))
                w("};\n")
    w("\n}  // namespace\n\n")
    for label, interface in (("qv5917", main), ("pxiCooling", cooling)):
        w("const CallDescription kCalls_%s[kCallCount_%s] = {\n" % (label, label))
        for c in interface["calls"]:
            if c.unsupported:
                operation = "nullptr"
            else:
                operation = "\"%s\"" % operation_name(c)
            level = "kNoGate" if c.level is None else str(c.level)
            w("   {0x%08Xu, \"%s\", \"%s\", %s, %d, %d, %s, %s, k%s_%s_In, %d, k%s_%s_Out, %d},\n"
              % (c.code, c.group, c.name, operation, c.in_size, c.out_size, level,
                 "true" if c.unsupported else "false", label, c.full_name(), len(c.input),
                 label, c.full_name(), len(c.output)))
        w("};\n\n")
    w("}  // namespace calls\n}  // namespace qv5917_driver\n")
    return "".join(out)
