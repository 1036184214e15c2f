// The registry of the DMA family of the stand-in kernel layer (dma_objects.cpp): page lists
// (page_list.cpp) and scatter-gather lists with their bus-address translations (dma.cpp) share
// it and its lock, and reach each other only through it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <qvoxm/dma.h>
#include <qvoxm/pci.h>
#include <qvsim/dma.h>

#include "physical_memory.h"

struct nQVOXM_tPageListObject
{
   std::vector<qvsim::detail::PageRef> pages;
   bool user = false;
   // Whether the device may write the pages: user pages pinned for writing, and every
   // allocation.
   bool deviceMayWrite = false;
   std::multiset<uintptr_t> kernelMappings;
   uint32_t sglMappings = 0;
};

struct nQVOXM_tSGLObject
{
   struct Segment
   {
      uint64_t bus;
      uint64_t size;
   };
   nQVOXM_tPCIHandle device = nullptr;
   uint64_t capacity = 0;
   bool mapped = false;
   nQVOXM_tPageList pageList = nullptr;
   std::vector<Segment> segments;
   size_t iterator = 0;
};

namespace qvsim::detail
{

constexpr uint64_t kBus32Start = 0x40000000ull;
constexpr uint64_t kBus32End = 0xF0000000ull;
constexpr uint64_t kBus64Start = 0x1000000000ull;  // 64 GiB

struct Translation
{
   uint64_t size;
   uint8_t* host;
   bool fromDevice;
   std::shared_ptr<MemoryBlock> keep;  // the memory stays while mapped
   bool user = false;                  // a client's pinned pages
};

struct DmaObjects
{
   std::mutex mutex;
   std::set<nQVOXM_tPageList> pageLists;
   std::set<nQVOXM_tSGL> sgls;
   std::map<uint64_t, Translation> translations;  // by bus address
   std::vector<qvsim::dma::Fault> faults;
   uint64_t nextBus32 = kBus32Start;
   uint64_t nextBus64 = kBus64Start;
};

DmaObjects& dmaObjects();

// Caller holds dmaObjects().mutex: false (and a misuse report naming `operation`) when the
// object is not a live one.
bool validPageList(nQVOXM_tPageList pageList, const char* operation);
bool validSgl(nQVOXM_tSGL sgl, const char* operation);
// Caller holds dmaObjects().mutex. Drops the scatter-gather list's segments and translations.
void unmapLocked(nQVOXM_tSGL sgl);

}  // namespace qvsim::detail
