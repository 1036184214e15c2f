// Test controls of the stand-in kernel layer shared by its families: the layer's own status
// codes, live kernel objects, misuse reports, execution contexts and DPCs.
//
// Fault points (qvsim/faults.h) checked by the families of this folder, by name:
//   createDPC, createNamedThread                                  (null / negative)
//   pciConfigRead, pciConfigWrite, pciRequestMSI, reserveInterrupt, pciSetDMAMask,
//   mapPhysicalToKernel                                           (negative / null)
//   replicateInboundIOControlBuffer, replicateOutboundIOControlBuffer (kStatusBadAddress)
//   tPageList_createFromUser, tPageList_createFromAllocation (also the NUMA form),
//   tPageList_mapToKernel, tPageList_mapOnePageToKernel, tSGL_createForPCI       (null)
//   tSGL_map, tUserMemMap_mapPageList, tUserMemMap_mapPhysicalAddress          (negative)
//   registerDriver (negative), registerDeviceInterface, registerProperty         (null)
//   createKernelSocketBuffer (null), kernelSocketSend (negative)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim
{

// Status codes of the kernel layer's own space.
constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusInvalidArgument = -51009;
constexpr int32_t kStatusNotSupported = -51256;
constexpr int32_t kStatusNoMemory = -51352;
constexpr int32_t kStatusFailure = -51202;
// A user range that cannot be read or written (no entry in the driver's translation table).
constexpr int32_t kStatusBadAddress = -51021;
// A resource already in use (interrupt line, device node, registered driver).
constexpr int32_t kStatusBusy = -51022;

// Kernel objects of the layer that are alive now. All zero once a driver has released
// everything it made.
struct KernelObjectCounts
{
   uint64_t dpcs = 0;
   uint64_t threads = 0;  // created and not joined
   uint64_t pageLists = 0;
   uint64_t pageListKernelMappings = 0;
   uint64_t sgls = 0;
   uint64_t mappedSgls = 0;
   uint64_t kernelMappings = 0;  // nQVOXM230_mapPhysicalToKernel
   uint64_t interruptReservations = 0;
   uint64_t socketBuffers = 0;  // created, neither sent nor released
   uint64_t registeredDrivers = 0;
   uint64_t interfaces = 0;
   uint64_t properties = 0;
   uint64_t userMemMaps = 0;

   bool allZero() const;
   std::string describe() const;  // "dpcs=1 sgls=2" for the non-zero counts
};
KernelObjectCounts liveKernelObjects();

// Misuse of the layer found by the stand-in (unknown or released handles, double
// unregistration, MMIO outside any mapping, destroying a page list still in use, records
// changed that belong to the layer...). Each is also printed to stderr.
std::vector<std::string> misuseReports();
void clearMisuseReports();

// Where the calling code runs: a plain thread, the DPC thread, or an interrupt routine. As a
// kernel would halt or deadlock, the layer aborts when a mutex function, an event wait, a sleep,
// a thread's creation or join, a user-memory copy, a pinning of user pages or a user memory
// map's backing is called at DPC or interrupt level, and when the DPC-level spin lock is taken
// at interrupt level.
enum class ExecutionContext
{
   Thread,
   Dpc,
   Interrupt,
};
ExecutionContext currentContext();

// DPC runs since the process started.
uint64_t dpcRunCount();
// Waits (real time) until no DPC is pending or running; false on time-out.
bool waitForDpcsIdle(int timeoutMs = 5000);
// Names of the kernel threads created and not yet joined.
std::vector<std::string> liveThreadNames();

}  // namespace qvsim
