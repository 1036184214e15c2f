// Stand-in kernel layer: the PCI calls on configuration space, domain, NUMA node, bus walk and
// DMA mask of the simulated PCI functions.
// Fault points: "pciConfigRead", "pciConfigWrite", "pciSetDMAMask".
#include <qvoxm/pci.h>
#include <qvsim/faults.h>
#include <qvsim/pci.h>

#include <vector>

#include "common_internal.h"
#include "pci_function.h"
#include "pci_internal.h"

// ---- kernel layer functions ----

using qvsim::PciFunction;
using qvsim::detail::functionFromHandle;
using qvsim::detail::reportMisuse;

namespace
{

// Serves the three configuration space calls: width is 1 or 2 bytes, and value is the source for a
// write and the result for a read. Bytes are handled one at a time, lowest first, so a word is
// little-endian in the config array whatever the host's order.
int32_t configAccess(nQVOXM_tPCIHandle handle, uint32_t offset, unsigned width, bool write,
                     uint16_t* value, const char* operation)
{
   // The injected fault is decided before the handle is looked up, so it yields a plain failure
   // even for a handle that is not valid.
   if (qvsim::faults::shouldFail(write ? "pciConfigWrite" : "pciConfigRead"))
   {
      return qvsim::kStatusFailure;
   }
   PciFunction::Impl* impl = functionFromHandle(handle, operation);
   if (impl == nullptr)
   {
      return qvsim::kStatusInvalidArgument;
   }
   // Held to the end of the call, so the two bytes of a word are read or changed as one step with
   // respect to other accesses here.
   std::lock_guard<std::mutex> lock(impl->mutex);
   if (impl->configFails)
   {
      return qvsim::kStatusFailure;
   }
   if (offset + width > qvsim::kConfigSize)
   {
      return qvsim::kStatusInvalidArgument;
   }
   if (write)
   {
      for (unsigned i = 0; i < width; ++i)
      {
         // Writing 0x1234 at offset 4 puts 0x34 at offset 4 and 0x12 at offset 5.
         uint8_t byte = static_cast<uint8_t>(*value >> (8 * i));
         uint8_t mask = impl->writable[offset + i];
         // Bits outside the writable mask keep their stored value and the write still reports
         // success. With 0xA0 stored, mask 0x0F and byte 0xFF, the result is 0xA0 | 0x0F = 0xAF.
         impl->config[offset + i] = (impl->config[offset + i] & ~mask) | (byte & mask);
      }
   }
   else
   {
      *value = 0;
      for (unsigned i = 0; i < width; ++i)
      {
         *value |= static_cast<uint16_t>(impl->config[offset + i]) << (8 * i);
      }
   }
   return 0;
}

}  // namespace

extern "C" int32_t nQVOXM100_pciConfigRead8(nQVOXM_tPCIHandle device, uint32_t offset,
                                            uint8_t* value)
{
   // Reading into a local word leaves the caller's byte untouched when the access fails.
   uint16_t word = 0;
   int32_t status = configAccess(device, offset, 1, false, &word, "nQVOXM100_pciConfigRead8");
   if (status == 0)
   {
      *value = static_cast<uint8_t>(word);
   }
   return status;
}

extern "C" int32_t nQVOXM100_pciConfigRead16(nQVOXM_tPCIHandle device, uint32_t offset,
                                             uint16_t* value)
{
   uint16_t word = 0;
   int32_t status = configAccess(device, offset, 2, false, &word, "nQVOXM100_pciConfigRead16");
   if (status == 0)
   {
      *value = word;
   }
   return status;
}

extern "C" int32_t nQVOXM100_pciConfigWrite16(nQVOXM_tPCIHandle device, uint32_t offset,
                                              uint16_t value)
{
   return configAccess(device, offset, 2, true, &value, "nQVOXM100_pciConfigWrite16");
}

extern "C" int32_t nQVOXM240_getPCIDomain(nQVOXM_tPCIHandle device)
{
   PciFunction::Impl* impl = functionFromHandle(device, "nQVOXM240_getPCIDomain");
   return impl != nullptr ? impl->owner->config().domain : qvsim::kStatusInvalidArgument;
}

extern "C" int32_t nQVOXM1_getDeviceNUMANode(const nQVOXM_tPCIDevice* device)
{
   // A null device answers -1 without a handle lookup, the same value as a handle that resolves to
   // no function.
   PciFunction::Impl* impl = device != nullptr
                                 ? functionFromHandle(device->handle, "nQVOXM1_getDeviceNUMANode")
                                 : nullptr;
   return impl != nullptr ? impl->owner->config().numaNode : -1;
}

extern "C" int32_t nQVOXM100_enumeratePCIBuses(nQVOXM_tPCIBusWalkCallback callback, void* context,
                                               uint32_t flags)
{
   if (callback == nullptr)
   {
      return qvsim::kStatusInvalidArgument;
   }
   std::vector<nQVOXM_tPCIBridgeRecord> bridges;
   {
      // The list is copied so that the callbacks run with the registry mutex released; one that
      // takes that mutex itself would otherwise deadlock.
      std::lock_guard<std::mutex> lock(qvsim::registry().mutex);
      bridges = qvsim::registry().bridges;
   }
   for (const nQVOXM_tPCIBridgeRecord& bridge : bridges)
   {
      callback(&bridge, context);
   }
   return 0;
}

extern "C" int32_t nQVOXM220_pciSetDMAMask(nQVOXM_tPCIHandle device, uint64_t mask)
{
   if (qvsim::faults::shouldFail("pciSetDMAMask"))
   {
      return qvsim::kStatusFailure;
   }
   PciFunction::Impl* impl = functionFromHandle(device, "nQVOXM220_pciSetDMAMask");
   // The smallest mask accepted is 24 bits wide: 0xFFFFFF passes, 0xFFFFFE does not.
   if (impl == nullptr || mask < 0xFFFFFFull)
   {
      return qvsim::kStatusInvalidArgument;
   }
   std::lock_guard<std::mutex> lock(impl->mutex);
   // Only masks wider than 32 bits can be refused here: 0xFFFFFFFF passes even with refuse64 set,
   // 0x1FFFFFFFF does not. A refusal leaves the earlier mask in force.
   if (mask > 0xFFFFFFFFull && impl->refuse64)
   {
      return qvsim::kStatusFailure;
   }
   impl->dmaMask = mask;
   return 0;
}
