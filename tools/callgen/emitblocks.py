"""The block structures of every call, the call codes and the decoders' status constants."""

from emitcommon import BOTH, HEADER_NOTE, describe_member, reset_variant


def emit_struct(w, struct, members, size, padding):
    w("struct %s\n{\n" % struct)
    for m in members:
        comment = describe_member(m)
        if m.array is not None:
            w("   alignas(%d) uint8_t %s[%d];  // %s\n" % (m.alignment, m.name, m.array, comment))
        else:
            w("   %s %s;  // %s\n" % (m.ctype, m.name, comment))
    w("};\n")
    w("static_assert(sizeof(%s) == %d, \"%s is %d bytes\");\n" % (struct, size, struct, size))
    for m in members:
        w("static_assert(offsetof(%s, %s) == %d, \"%s.%s at +%d\");\n"
          % (struct, m.name, m.offset, struct, m.name, m.offset))
    if padding:
        w("// padding of %s: %s\n" % (struct, ", ".join("+%d (%d)" % p for p in padding)))


def emit_call_blocks(w, c):
    name = c.full_name()
    w("// %s %s: code 0x%08X, in %d bytes, out %d bytes.\n"
      % (c.group, c.name, c.code, c.in_size, c.out_size))
    w("constexpr uint32_t kCode_%s = 0x%08Xu;\n" % (name, c.code))
    emit_struct(w, "%s_In" % name, c.input, c.in_size, c.input_padding)
    emit_struct(w, "%s_Out" % name, c.output, c.out_size, c.output_padding)
    w("\n")


def gen_blocks(main):
    out = []
    w = out.append
    w(HEADER_NOTE % BOTH)
    w("//\n// The input and output block of every call of the board's call interfaces, the call\n"
      "// codes and the status constants of the decoders. Blocks are little-endian records with\n"
      "// natural alignment; bytes between members are padding (never read in an input block,\n"
      "// zero in an output block).\n")
    w("#pragma once\n\n#include <stddef.h>\n#include <stdint.h>\n\n")
    w("namespace qv5917_driver\n{\nnamespace calls\n{\n\n")
    w("// Status of the calls the board does not support.\n")
    w("constexpr int64_t kStatusNotSupportedByBoard = %d;\n" % main["unsupportedStatus"])
    variant = reset_variant(main)
    if variant is not None:
        w("// The highest setup level a reset call may name.\n")
        w("constexpr uint32_t kHighestResetLevel = %d;\n" % variant["highestLevel"])
    w("\n")
    for c in main["calls"]:
        emit_call_blocks(w, c)
    w("}  // namespace calls\n}  // namespace qv5917_driver\n")
    return "".join(out)
