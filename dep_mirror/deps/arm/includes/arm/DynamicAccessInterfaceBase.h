// The register-map access contract: every generated register map implements this interface.
//
// A caller names a register or one bit field of it by a 32-bit ID and works on a soft copy
// of every register, moving soft copies to and from the hardware explicitly:
//  - get / set work on the soft copy only;
//  - read / refresh bring the hardware value into the soft copy;
//  - write / flush take the soft copy to the hardware;
//  - flushRegMap / refreshRegMap / markDirtyRegMap act on the whole map.
// Every operation returns at once, changing nothing, when the status already holds an error.
//
// ID layout: bits 0-23 the register key; a register ID has bit 31 set (and, in the
// address-keyed maps, bit 30 for a read-only register); a field ID has bit 31 clear, bit 30
// for a field of a read-only register and the field's lowest bit position, bit-reversed in
// six bits, in bits 24-29.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace arm
{

// Width class of a field as the format query reports it.
enum FieldType : uint8_t
{
   fieldType_bool = 0,  // one bit
   fieldType_u8 = 1,    // two to 8 bits
   fieldType_u16 = 2,   // 9 to 16 bits
   fieldType_u32 = 3,   // 17 to 32 bits
   fieldType_uQ = 4,    // largest value the user-mode format call accepts; no map reports it
};

class DynamicAccessInterfaceBase
{
public:
   virtual void get(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status, uint32_t index) = 0;
   virtual void set(uint32_t id, uint64_t value, nQVBRALS100::tStatus& status, uint32_t index) = 0;
   virtual void read(uint32_t id, uint64_t& value, nQVBRALS100::tStatus& status,
                     uint32_t index) = 0;
   virtual void write(uint32_t id, uint64_t value, bool force, nQVBRALS100::tStatus& status,
                      uint32_t index) = 0;
   virtual void flush(uint32_t id, bool force, nQVBRALS100::tStatus& status, uint32_t index) = 0;
   virtual void refresh(uint32_t id, nQVBRALS100::tStatus& status, uint32_t index) = 0;
   // count holds the capacity of both arrays on entry and the number of fields on return.
   virtual void getRegisterFormat(uint32_t id, uint32_t& count, FieldType* types, uint64_t* masks,
                                  nQVBRALS100::tStatus& status) const = 0;
   virtual void flushRegMap(bool force, nQVBRALS100::tStatus& status) = 0;
   virtual void refreshRegMap(nQVBRALS100::tStatus& status) = 0;
   virtual void markDirtyRegMap() = 0;
   virtual const char* getVersion() const = 0;
   virtual const char* getOldestCompatibleVersion() const = 0;
   virtual ~DynamicAccessInterfaceBase() {}
   // Maps that can recompute their records (the board's own maps and the timing-chip maps)
   // add `virtual void reinitialize()` as the next slot.
};

}  // namespace arm
