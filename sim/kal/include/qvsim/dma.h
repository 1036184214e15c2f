// DMA side of the stand-in kernel layer (qvoxm/dma.h): simulated physical memory and the
// bus-address translation through which a device model reads and writes host memory.
//
// Every page of a page list has a simulated physical address, which is neither its host
// address nor a bus address. Pages are physically contiguous in runs of at most
// physicalRunPages() pages. A mapped scatter-gather list has one segment per physically
// contiguous run of its range, and each segment gets a bus address of its own: above 4 GiB
// for a device with a 64-bit DMA mask, below 4 GiB otherwise. Bus addresses are never
// reused, so an access through a stale address is caught.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim::dma
{

// Device access of host memory by bus address. False, with a fault recorded and nothing
// copied, when a byte of the range lies outside the segments mapped now, or when the access
// goes against the mapping's direction (a device read of memory mapped from the device, a
// device write of memory mapped to the device).
bool read(uint64_t busAddress, void* destination, uint64_t size);
bool write(uint64_t busAddress, const void* source, uint64_t size);

struct Fault
{
   uint64_t busAddress;
   uint64_t size;
   bool write;
   std::string reason;
};
std::vector<Fault> faults();
void clearFaults();

struct Segment
{
   uint64_t busAddress;
   uint64_t size;
   bool fromDevice;
};
// Every segment mapped now, in bus-address order.
std::vector<Segment> mappedSegments();

// Page lists made from pinned user pages that are alive now.
uint64_t userPageLists();

// Machine settings. Defaults: memory above 4 GiB, runs of 4 pages, allocations without the
// below-4-GiB flag placed above 4 GiB.
void setAddressableMemOver4G(bool over4G);
void setPhysicalRunPages(uint32_t pages);
uint32_t physicalRunPages();
// Where the next physical pages come from (page-aligned). Pages allocated with the
// below-4-GiB flag always come from below 4 GiB.
void setNextPhysicalAddress(uint64_t address);
void resetMachine();  // the defaults again (faults and mappings are kept)

}  // namespace qvsim::dma
