"""The per-call traits that drive the unmarshalling template, and the two decoders."""

from emitcommon import BOTH, HEADER_NOTE, in_out_names, operation_name

UNMARSHALLER = "qv5917_driver/callInterfaces/CallUnmarshaller.h"


def operation_call(c):
    inouts = in_out_names(c)
    args = ["eventDescriptor"]
    args += [("&out.%s" if m.name in inouts else "in.%s") % m.name for m in c.input[:-1]]
    args.append("status")
    return "device.%s(%s)" % (operation_name(c), ", ".join(args))


def run_body(c):
    """The statements of the traits' run: the operation and the store of its result."""
    if c.variant is not None:
        v = c.variant
        return ("      if (in.%s > kHighestResetLevel)\n      {\n"
                "         QV_SET_STATUS(status, %s);\n      }\n      else\n      {\n"
                "         device.%s(eventDescriptor, in.%s,\n"
                "                   reinterpret_cast<void*>(static_cast<uintptr_t>(in.%s)),\n"
                "                   status);\n      }\n"
                % (v["levelMember"], v["tooHighStatus"], v["operation"], v["levelMember"],
                   v["parametersMember"]))
    call = operation_call(c)
    if c.result is None:
        return "      %s;\n" % call
    if c.result.type == "bool":
        return "      out.%s = %s ? 1 : 0;\n" % (c.result.name, call)
    if c.returns is not None:
        return "      out.%s = static_cast<%s>(%s);\n" % (c.result.name, c.result.ctype, call)
    return "      out.%s = %s;\n" % (c.result.name, call)


def emit_traits(w, c):
    name = c.full_name()
    w("// %s %s (0x%08X)" % (c.group, c.name, c.code))
    if c.unsupported:
        w(": not supported on this board")
    elif c.variant is not None:
        w(": the device template's reset, after the level check")
    else:
        w(": level %d" % c.level)
    w(".\nstruct Traits_%s : CallTraitsBase<%s_In, %s_Out>\n{\n" % (name, name, name))
    if c.unsupported:
        w("   static constexpr bool kSupported = false;\n};\n\n")
        return
    inouts = [m for m in c.output[:-1] if "inout" in m.flags]
    if inouts:
        w("   static constexpr uint32_t kInOutCount = %d;\n" % len(inouts))
        w("   static constexpr InOutMember kInOut[kInOutCount] = {\n")
        for m in inouts:
            w("       {offsetof(In, %s), offsetof(Out, %s), sizeof(Out::%s)},\n"
              % (m.name, m.name, m.name))
        w("   };\n")
    w("   template <class Device>\n"
      "   static void run(Device& device, const nQVBRAL000::tEventDescriptor& eventDescriptor,\n"
      "                   const In& in, Out& out, nQVBRALS100::tStatus& status)\n   {\n")
    if c.result is None and not inouts:
        w("      (void)out;\n")
    w(run_body(c))
    w("   }\n};\n\n")


def gen_traits(main):
    out = []
    w = out.append
    w(HEADER_NOTE % BOTH)
    w("//\n// The traits of every call, which drive the one unmarshaller (CallUnmarshaller.h): the\n"
      "// blocks, whether the board supports the call, its in/out members and its operation.\n")
    w("#pragma once\n\n#include <stddef.h>\n#include <stdint.h>\n\n")
    w("#include <qvbral/protons/driver/tEventDescriptor.h>\n")
    w("#include <qvbral/quarks/status/status.h>\n\n")
    w("#include <%s>\n" % UNMARSHALLER)
    w("#include <qv5917_driver/qvbralcodegen/qv5917CallBlocks.h>\n\n")
    w("namespace qv5917_driver\n{\nnamespace calls\n{\n\n")
    for c in main["calls"]:
        emit_traits(w, c)
    w("}  // namespace calls\n}  // namespace qv5917_driver\n")
    return "".join(out)


def emit_decoder(w, interface, label):
    w("   uint64_t decodeIOControl(const nQVBRAL000::tEventDescriptor& eventDescriptor, uint32_t code,\n"
      "                            uint64_t inAddress, uint64_t inSize, uint64_t outAddress,\n"
      "                            uint64_t outSize, nQVBRALS100::tStatus& status) override\n   {\n")
    w("      static_assert(checkDeviceOperations_%s<Device>(),\n"
      "                    \"the device lacks an operation of the call interface\");\n" % label)
    w("      switch (code)\n      {\n")
    for c in interface["calls"]:
        w("         case calls::kCode_%s:\n            return unmarshall<calls::Traits_%s>(\n"
          "                eventDescriptor, inAddress, inSize, outAddress, outSize, status);\n"
          % (c.full_name(), c.full_name()))
    w("         default:\n            return nQVBRAL000::tDeviceInterface::decodeIOControl(\n"
      "               eventDescriptor, code, inAddress, inSize, outAddress, outSize, status);\n")
    w("      }\n   }\n\n")


def gen_interface(interface, description_file):
    cls = interface["class"]
    out = []
    w = out.append
    w(HEADER_NOTE % description_file)
    w("//\n// %s<Device, Session>: the device interface \"%s\". decodeIOControl\n"
      "// matches the whole 32-bit code and runs the unmarshaller (CallUnmarshaller.h) with that\n"
      "// call's traits; any other code goes to the base, which hands it to the device's\n"
      "// deviceIOControl (-52002 on this board).\n"
      % (cls, interface["registeredName"]))
    w("#pragma once\n\n#include <stddef.h>\n#include <stdint.h>\n\n")
    w("#include <qvbral/protons/driver/tDeviceInterface.h>\n")
    w("#include <qvbral/quarks/status/status.h>\n\n")
    w("#include <qv5917_driver/qvbralcodegen/qv5917CallTraits.h>\n")
    w("#include <qv5917_driver/qvbralcodegen/qv5917DeviceOperations.h>\n\n")
    w("namespace qv5917_driver\n{\n\n")
    w("template <class Device, class Session>\nclass %s : public nQVBRAL000::tDeviceInterface\n{\n"
      % cls)
    w("public:\n   typedef Device tDeviceType;\n   typedef Session tSessionType;\n\n")
    w("   // The name under which the interface is registered with the kernel layer.\n")
    w("   static constexpr const char* kInterfaceName = \"%s\";\n" % interface["registeredName"])
    w("   // The source file named in the status records the interface fills.\n")
    w("   static constexpr const char* kSourceFile = \"%s\";\n\n" % interface["statusFile"])
    w("   %s(Device* device, const char* name) : nQVBRAL000::tDeviceInterface(device, name) {}\n"
      % cls)
    w("   ~%s() override {}\n\n" % cls)
    emit_decoder(w, interface, interface["interface"])
    w("private:\n")
    w("   // Always inlined into the switch, as the unmarshaller it forwards to is.\n")
    w("   template <class Traits>\n"
      "   [[gnu::always_inline]] uint64_t unmarshall(\n"
      "       const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t inAddress,\n"
      "       uint64_t inSize, uint64_t outAddress, uint64_t outSize, nQVBRALS100::tStatus& status)\n"
      "   {\n"
      "      return calls::unmarshall<Traits>(*static_cast<Device*>(this->getDevice()),\n"
      "                                       eventDescriptor, inAddress, inSize, outAddress,\n"
      "                                       outSize, status, calls::kStatusNotSupportedByBoard,\n"
      "                                       kSourceFile);\n   }\n\n")
    w("   %s(const %s&) = delete;\n   %s& operator=(const %s&) = delete;\n" % (cls, cls, cls, cls))
    w("};\n\n}  // namespace qv5917_driver\n")
    return "".join(out)
