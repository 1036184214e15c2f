"""Emit step of the register-map generator: a checked Model -> the C++ header and source of
one map (a class over arm::RegisterMapEngine, one nested record type per register, and the
constant tables the engine runs on)."""

import re

import regmap_field_flags
import regmap_groups
import regmap_members
from regmap_common import SOFT_KINDS, WRITTEN_SOFT_KINDS
from regmap_positions import emit_lookup_declarations, emit_lookup_definitions, member_comment

ENGINE_KINDS = {"RO": "kRO", "RW": "kRW", "W": "kW", "WT": "kWT", "DRW": "kDRW", "DRO": "kDRO"}
OPERATIONS = ("get", "set", "read", "write", "flush", "refresh", "format")
SUBMAP_FLAGS = (("flush", "kSubMapFlush"), ("refresh", "kSubMapRefresh"),
                ("dirty", "kSubMapMarkDirty"), ("reinitialize", "kSubMapReinitialize"))


class Writer:
    """Collects the lines of one generated file; knows the number of the next line."""

    def __init__(self):
        self.lines = []

    def __call__(self, text=""):
        for line in text.split("\n"):
            self.lines.append(line.rstrip())

    @property
    def next_line(self):
        return len(self.lines) + 1

    def text(self):
        return "\n".join(self.lines) + "\n"


def hexu(value):
    return "0x%Xu" % value


def hexull(value):
    return "0x%Xull" % value


def cxx_register_type(width):
    return {8: "uint8_t", 16: "uint16_t", 32: "uint32_t", 64: "uint64_t"}[width]


def cxx_field_type(model, f):
    if f.enum:
        return "%s::%s" % (model.enum_namespace, f.enum)
    if f.width == 1:
        return "bool"
    if f.width <= 8:
        return "uint8_t"
    if f.width <= 16:
        return "uint16_t"
    return "uint32_t"


def accessor_type(model):
    if model.access_path == "frontend":
        return "drevantsharedsource::FrontEndAccessorInterface"
    return "drevantsharedsource::MemorySpaceAccessorInterface"


def table_prefix(model):
    cls = model.cls
    return "k" + re.sub(r"[^A-Za-z0-9]", "", cls[1:] if cls.startswith("t") else cls)


def guarded(out, body, on_fatal="return;"):
    """A method body that returns first when the incoming status is fatal."""
    out("      {")
    out("         if (status.isFatal())")
    out("         {")
    out("            " + on_fatal)
    out("         }")
    for line in body:
        out("         " + line)
    out("      }")


# ---------------------------------------------------------------------------------------
# Nested record types
# ---------------------------------------------------------------------------------------

def emit_constants(out, r):
    """Static constants of a register that is not an array: ID, offset, field IDs."""
    if r.id is not None:
        out("      static constexpr uint32_t kRegisterId = %s;" % hexu(r.id))
    out("      static constexpr uint32_t kRegisterOffset = %s;" % hexu(r.offset))
    for f in r.fields:
        if f.name:
            out("      static constexpr uint32_t k%sId = %s;" % (f.name, hexu(f.id)))


def emit_soft_field_accessors(out, type_name, kind, f, FT, flag):
    getter = "static_cast<%s>(getBits(%d, %d))" % (FT, f.lsb, f.width)
    if f.width == 1 and not f.enum:
        getter = "getBits(%d, 1) != 0" % f.lsb
    if kind in SOFT_KINDS:
        out("      %s get%s() const { return %s; }" % (FT, f.name, getter))
        if f.getter == "status":
            out("      %s get%s(nQVBRALS100::tStatus&) const { return %s; }" % (FT, f.name, getter))
    if kind in WRITTEN_SOFT_KINDS:
        set_bits = "setBits(%d, %d, %s, static_cast<uint64_t>(value));" % (f.lsb, f.width, flag)
        out("      void set%s(%s value) { %s }" % (f.name, FT, set_bits))
        # Returns the register, so that writes of several fields chain.
        out("      %s& write%s(%s value, nQVBRALS100::tStatus& status, bool force)"
            % (type_name, f.name, FT))
        guarded(out, [set_bits, "flushRecord(status, force);", "return *this;"], "return *this;")
    if kind in ("RO", "RW") and not f.read_refused:
        out("      %s read%s(nQVBRALS100::tStatus& status)" % (FT, f.name))
        out("      {")
        out("         readRecord(status);")
        out("         return get%s();" % f.name)
        out("      }")


def emit_direct_field_accessors(out, kind, f, FT, flag):
    if kind in ("DRW", "DRO"):
        if f.width == 1 and not f.enum:
            result = "return ((word >> %d) & 1u) != 0;" % f.lsb
        else:
            result = "return static_cast<%s>((word >> %d) & %s);" % (
                FT, f.lsb, hexull((1 << f.width) - 1))
        out("      %s read%s(nQVBRALS100::tStatus& status)" % (FT, f.name))
        guarded(out, ["const uint64_t word = directRead(status);", result],
                "return static_cast<%s>(%s);" % (FT, f.error_value or "0"))
    if kind in ("WT", "DRW"):
        out("      void write%s(%s value, nQVBRALS100::tStatus& status)" % (f.name, FT))
        out("      {")
        out("         directWriteBits(%d, %d, %s, static_cast<uint64_t>(value), status);"
            % (f.lsb, f.width, flag))
        out("      }")


def emit_field_accessors(model, out, type_name, r):
    """Typed accessors of the named fields, by the register's access kind."""
    for f in r.fields:
        if not f.name:
            continue
        FT = cxx_field_type(model, f)
        flag = "true" if f.rule == "flag" else "false"
        emit_soft_field_accessors(out, type_name, r.kind, f, FT, flag)
        emit_direct_field_accessors(out, r.kind, f, FT, flag)


def emit_nested_type(model, out, type_name, records):
    """The nested record type of one register type; notes its line in every record."""
    r = records[0]
    start = out.next_line
    # The whole-register accessors come from the base, by value type and access kind.
    out("   class %s : public arm::TypedRecord<%s, arm::AccessKind::%s>"
        % (type_name, cxx_register_type(r.width), ENGINE_KINDS[r.kind]))
    out("   {")
    out("   public:")
    if len(records) == 1 and r.array_index is None:
        emit_constants(out, r)
    emit_field_accessors(model, out, type_name, r)
    out("   };")
    for rec in records:
        rec.line = start


# ---------------------------------------------------------------------------------------
# Header
# ---------------------------------------------------------------------------------------

def emit_header_preamble(model, h, description_name):
    h("// Generated by tools/regmapgen/regmapgen.py from %s. Do not edit." % description_name)
    if model.description_text:
        h("//")
        h("// " + model.description_text)
    if model.registered_names:
        h("// Registered for access by name as: %s."
          % ", ".join('"%s"' % name for name in model.registered_names))
    else:
        h("// Not registered for access by name.")
    h("#pragma once")
    h("")
    h("#include <stdint.h>")
    h("")
    h("#include <arm/RegisterMapEngine.h>")
    for sub in model.submaps:
        h("#include <%s.h>" % sub["header"])
    h("")


def emit_enums(model, h):
    if not model.enums:
        return
    h("namespace %s" % model.enum_namespace)
    h("{")
    for name, enumerators in model.enums:
        h("enum %s : uint32_t" % name)
        h("{")
        for enumerator, value in enumerators:
            h("   %s = %d," % (enumerator, value))
        h("};")
    h("}  // namespace %s" % model.enum_namespace)
    h("")


def emit_class_constants(model, h):
    if model.window_offset is not None:
        h("   // Placement of the accessor window of this map in BAR 0.")
        h("   static constexpr uint32_t kWindowBarOffset = %s;" % hexu(model.window_offset))
    if model.window_size is not None:
        h("   static constexpr uint32_t kWindowMappedSize = %s;" % hexu(model.window_size))
    h("   static constexpr uint32_t kRecordCount = %d;" % len(model.records))
    h("   // The names the driver registers this map under for access by name (null-terminated).")
    h("   static constexpr uint32_t kRegisteredNameCount = %d;" % len(model.registered_names))
    names = "".join('"%s", ' % name for name in model.registered_names)
    h("   static constexpr const char* kRegisteredNames[kRegisteredNameCount + 1] = {%snullptr};"
      % names)
    h("")


def emit_class_interface(model, h):
    """Constructor, destructor and reinitialize declarations."""
    cls = model.cls
    if model.windowed:
        h("   %s(%s* accessor%s, uint32_t base, uint32_t windowStart, uint32_t windowSize);"
          % (cls, accessor_type(model), regmap_groups.status_parameter(model)))
    else:
        h("   explicit %s(%s* accessor);" % (cls, accessor_type(model)))
    h("   ~%s() override;" % cls)
    if model.reinitialize:
        h("   virtual void reinitialize();")
    h("")
    emit_lookup_declarations(model, h)


def emit_class_members(model, h):
    for type_name, member, count, _ in model.members:
        if count is None:
            h("   %s %s;%s" % (type_name, member, member_comment(model, type_name, member)))
        else:
            h("   %s %s[%d];" % (type_name, member, count))
    for sub in model.submaps:
        h("   %s %s;" % (sub["class"], sub["member"]))
    h("")
    h("private:")
    h("   arm::RegisterRecord* _recordTable[%d];" % len(model.records))
    if model.submaps:
        h("   SubMapLink _subMapTable[%d];" % len(model.submaps))
    h("};")


def emit_header(model, description_name):
    """-> (header text, line of the class declaration)."""
    h = Writer()
    emit_header_preamble(model, h, description_name)
    h("namespace %s" % model.namespace)
    h("{")
    h("")
    emit_enums(model, h)
    if model.template:
        h("template <uint32_t %s>" % model.template)
    class_line = h.next_line
    h("class %s : public arm::RegisterMapEngine" % model.cls)
    h("{")
    h("public:")
    emit_class_constants(model, h)
    for type_name, records in model.types.items():
        emit_nested_type(model, h, type_name, records)
        h("")
    emit_class_interface(model, h)
    emit_class_members(model, h)
    if model.template:
        h("")
        h("extern template class %s<%s>;" % (model.cls, model.instantiate))
    h("")
    h("}  // namespace %s" % model.namespace)
    return h.text(), class_line


# ---------------------------------------------------------------------------------------
# Source: the constant tables
# ---------------------------------------------------------------------------------------

def ordered_fields(model):
    """Every field in table order (by record, then ascending bit); notes each one's index."""
    fields = []
    for r in model.records:
        for f in r.fields:
            f.index = len(fields)
            fields.append(f)
    return fields


def emit_register_table(model, s, prefix):
    s("constexpr arm::RegisterDescription %sRegisters[] = {" % prefix)
    first_field = 0
    for r in model.records:
        s("   {%s, %s, %s, %s, %d, %d, %d, %d, arm::AccessKind::%s},  // %s%s"
          % (hexull(r.reset), hexull(r.keep), hexu(r.id or 0), hexu(r.offset), r.line,
             first_field, len(r.fields), r.width, ENGINE_KINDS[r.kind], r.type,
             "" if r.array_index is None else "[%d]" % r.array_index))
        first_field += len(r.fields)
    s("};")
    s("")


def emit_field_table(s, prefix, fields):
    if not fields:
        return
    s("constexpr arm::FieldDescription %sFields[] = {" % prefix)
    for f in fields:
        flags = regmap_field_flags.engine_flags(f)
        s("   {%s, %d, %d, %d, %s},  // %s%s" % (hexu(f.id), f.record.index, f.lsb, f.width, flags,
                                                 f.record.type, (" " + f.name) if f.name else ""))
    s("};")
    s("")


def register_ids(model):
    ids = []
    for r in model.records:
        if r.id is not None:
            ids.append((r.id, r.index))
            if r.alias:
                ids.append((r.id | 0x40000000, r.index))
    return sorted(ids)


def emit_id_index(s, name, entries):
    if not entries:
        return
    s("constexpr arm::IdIndexEntry %s[] = {" % name)
    for i, idx in entries:
        s("   {%s, %d}," % (hexu(i), idx))
    s("};")
    s("")


# The engine's hashed ID index (arm::IdHash): open addressing over a power of two of slots, at
# least twice the entries, so that every table keeps an empty slot that ends a search. Of a
# few multipliers, the one whose searches of the table's IDs visit the fewest slots is taken
# (the first of equals).
ID_HASH_MULTIPLIERS = tuple((0x9E3779B97F4A7C15 * (2 * k + 1)) & 0xFFFFFFFFFFFFFFFF
                            for k in range(16))
NO_ID_SLOT = 0xFFFF


def id_hash_slots(entries, multiplier, bits):
    """-> (slots visited by the searches of all entries, slots): slot i holds the position in
    `entries` of the ID stored there."""
    size = 1 << bits
    slots = [NO_ID_SLOT] * size
    visited = 0
    for position, (ident, _) in enumerate(entries):
        slot = ((ident * multiplier) & 0xFFFFFFFFFFFFFFFF) >> (64 - bits)
        visited += 1
        while slots[slot] != NO_ID_SLOT:
            slot = (slot + 1) & (size - 1)
            visited += 1
        slots[slot] = position
    return visited, slots


def emit_id_hash(s, name, entries):
    """The slots of `entries`' hashed index; -> the IdHash initialiser of the description."""
    if not entries:
        return "{nullptr, 0, 0, 0}"
    bits = max(1, (2 * len(entries) - 1).bit_length())
    visited, slots, multiplier = min((id_hash_slots(entries, m, bits) + (m,)
                                      for m in ID_HASH_MULTIPLIERS), key=lambda made: made[0])
    s("constexpr uint16_t %s[] = {%s};" % (name, ", ".join(hexu(v) for v in slots)))
    s("")
    return "{%s, %s, %d, %s}" % (name, hexull(multiplier), 64 - bits, hexu((1 << bits) - 1))


def emit_orders(model, s, prefix):
    for which, order in (("Flush", model.flush_order), ("Refresh", model.refresh_order)):
        if order:
            s("constexpr uint16_t %s%sOrder[] = {%s};"
              % (prefix, which, ", ".join(str(r.index) for r in order)))


def map_flags(model):
    flags = []
    if model.windowed:
        flags.append("arm::kMapWindowed")
    if model.read_out_of_window_zero:
        flags.append("arm::kMapReadOutOfWindowGivesZero")
    if model.access_path == "frontend":
        flags.append("arm::kMapFrontEndPath")
    return " | ".join(flags) if flags else "0"


def emit_map_description(model, s, prefix, counts, lines, hashes):
    def table(name, present):
        return (prefix + name) if present else "nullptr"

    fields, reg_ids, field_ids = counts
    s("")
    s("constexpr arm::MapDescription %sDescription = {" % prefix)
    s('   "dep_mirror/deps/%s/includes/%s",' % (model.library, model.header))
    s('   "%s",' % model.version)
    s("   %sRegisters," % prefix)
    s("   %s," % table("Fields", fields))
    s("   %s," % table("RegisterIds", reg_ids))
    s("   %s," % table("FieldIds", field_ids))
    s("   %s," % table("FlushOrder", model.flush_order))
    s("   %s," % table("RefreshOrder", model.refresh_order))
    s("   %d,  // registers" % len(model.records))
    s("   %d,  // fields" % fields)
    s("   %d,  // register IDs" % reg_ids)
    s("   %d,  // field IDs" % field_ids)
    s("   %d,  // flushRegMap" % len(model.flush_order))
    s("   %d,  // refreshRegMap" % len(model.refresh_order))
    s("   %s," % map_flags(model))
    s("   {%s}," % ", ".join(str(lines[op]) for op in OPERATIONS))
    s("   %s,  // register ID index" % hashes[0])
    s("   %s,  // field ID index" % hashes[1])
    s("};")
    s("")


def emit_tables(model, s, prefix, class_line):
    fields = ordered_fields(model)
    emit_register_table(model, s, prefix)
    emit_field_table(s, prefix, fields)
    reg_ids = register_ids(model)
    emit_id_index(s, prefix + "RegisterIds", reg_ids)
    field_ids = sorted((f.id, f.index) for f in fields)
    emit_id_index(s, prefix + "FieldIds", field_ids)
    hashes = (emit_id_hash(s, prefix + "RegisterIdSlots", reg_ids),
              emit_id_hash(s, prefix + "FieldIdSlots", field_ids))
    emit_orders(model, s, prefix)
    regmap_groups.emit_table(model, s, prefix)
    lines = dict(model.lines)
    for op in OPERATIONS:
        lines.setdefault(op, class_line)
    emit_map_description(model, s, prefix, (len(fields), len(reg_ids), len(field_ids)), lines,
                         hashes)


# ---------------------------------------------------------------------------------------
# Source: constructor, destructor, reinitialize
# ---------------------------------------------------------------------------------------

def qualified_names(model):
    """-> (template line prefix, qualified class name)."""
    cls = model.cls
    if model.template:
        return "template <uint32_t %s>\n" % model.template, "%s<%s>" % (cls, model.template)
    return "", cls


def emit_constructor_head(model, s, prefix):
    tpl, qual = qualified_names(model)
    cls = model.cls
    path_args = "nullptr, accessor" if model.access_path == "frontend" else "accessor, nullptr"
    if model.windowed:
        s("%s%s::%s(%s* accessor%s, uint32_t base, uint32_t windowStart, uint32_t windowSize)"
          % (tpl, qual, cls, accessor_type(model), regmap_groups.status_parameter(model)))
        s("   : arm::RegisterMapEngine(%sDescription, %s, base, windowStart, windowSize)"
          % (prefix, path_args))
    else:
        s("%s%s::%s(%s* accessor)" % (tpl, qual, cls, accessor_type(model)))
        s("   : arm::RegisterMapEngine(%sDescription, %s, %s, 0u, 0xFFFFFFFFu)"
          % (prefix, path_args, model.template if model.template else "0u"))
    for sub in model.submaps:
        s("   , %s(accessor, %s)" % (sub["member"], regmap_members.constructor_arguments(
            model, sub, hexu)))


def emit_constructor_body(model, s):
    s("{")
    for type_name, member, count, first in model.members:
        if count is None:
            s("   _recordTable[%d] = &%s;" % (first, member))
            continue
        indices = [r.index for r in model.types[type_name]]
        if indices == list(range(first, first + count)):
            s("   for (uint32_t i = 0; i < %d; ++i)" % count)
            s("   {")
            s("      _recordTable[%d + i] = &%s[i];" % (first, member))
            s("   }")
        else:
            for i, index in enumerate(indices):
                s("   _recordTable[%d] = &%s[%d];" % (index, member, i))
    for i, sub in enumerate(model.submaps):
        flags = [flag for op, flag in SUBMAP_FLAGS if op in sub["ops"]]
        s("   _subMapTable[%d].map = &%s;" % (i, sub["member"]))
        s("   _subMapTable[%d].flags = %s;" % (i, " | ".join(flags) if flags else "0"))
    s("   attach(_recordTable, %s, %d);" % ("_subMapTable" if model.submaps else "nullptr",
                                          len(model.submaps)))
    regmap_groups.emit_placement(model, s, table_prefix(model))
    s("}")
    s("")


def emit_destructor_and_reinitialize(model, s):
    tpl, qual = qualified_names(model)
    s("%s%s::~%s() {}" % (tpl, qual, model.cls))
    if model.reinitialize:
        s("")
        s("%svoid %s::reinitialize()" % (tpl, qual))
        s("{")
        s("   reinitializeRecords();")
        s("}")
    if model.template:
        s("")
        s("template class %s<%s>;" % (model.cls, model.instantiate))


def emit_source(model, description_name, class_line):
    prefix = table_prefix(model)
    s = Writer()
    s("// Generated by tools/regmapgen/regmapgen.py from %s. Do not edit." % description_name)
    s("#include <%s.h>" % model.header)
    s("")
    s("namespace %s" % model.namespace)
    s("{")
    s("")
    s("namespace")
    s("{")
    s("")
    emit_tables(model, s, prefix, class_line)
    s("}  // namespace")
    s("")
    emit_constructor_head(model, s, prefix)
    emit_constructor_body(model, s)
    emit_destructor_and_reinitialize(model, s)
    emit_lookup_definitions(model, s)
    s("")
    s("}  // namespace %s" % model.namespace)
    return s.text()


def generate(model, description_name):
    """-> (header text, source text) of one checked map."""
    header, class_line = emit_header(model, description_name)
    return header, emit_source(model, description_name, class_line)
