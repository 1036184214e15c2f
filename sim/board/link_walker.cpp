/*
 * Decodes chained descriptor links from device-visible memory and checks their format before
 * anyone uses them. walkList() calls readLink() for one link after another, readLink() fetches the
 * bytes and checks the header, and parseEntries() splits the rest into entries. The first broken
 * rule ends the work with false and a reason, leaving what was decoded so far in the output.
 * transfers() then flattens a walked list into the data moves alone.
 */
#include <board/link_walker.h>

#include <cstring>
#include <set>

#include <qvsim/dma.h>

namespace qvsim::board
{

namespace
{

// Copies the bytes because the pointer need not be aligned for a direct load. They are taken in
// host order, which matches the format on a little-endian host.
uint32_t word32(const uint8_t* p)
{
   uint32_t v;
   std::memcpy(&v, p, sizeof v);
   return v;
}

uint64_t word64(const uint8_t* p)
{
   uint64_t v;
   std::memcpy(&v, p, sizeof v);
   return v;
}

// Returns false in every case, so a caller can report and leave in one statement. A null error
// just drops the reason.
bool fail(std::string* error, const std::string& reason)
{
   if (error != nullptr)
   {
      *error = reason;
   }
   return false;
}

// Relies on readLink() having checked that size is 16 plus a multiple of 8. The position moves by
// 8 or 16, so at least 8 bytes remain at the top of the loop and the second word can be read. A
// link of 16 bytes has no entries and is valid.
bool parseEntries(const uint8_t* bytes, uint32_t size, Link* out, std::string* error)
{
   uint32_t at = link::kHeaderSize;
   while (at < size)
   {
      LinkEntry entry;
      const uint32_t second = word32(bytes + at + 4);
      if (second == 0)
      {
         // A transfer needs 16 bytes, but only 8 are certain. In a link of 24 bytes a zero second
         // word fails here, before the address is read past the end.
         if (size - at < 16)
         {
            return fail(error, "transfer entry runs past the link's bytes in use");
         }
         entry.size = word32(bytes + at);
         entry.address = word64(bytes + at + 8);
         if (entry.size == 0)
         {
            return fail(error, "transfer entry of 0 bytes");
         }
         at += 16;
      }
      else
      {
         entry.transfer = false;
         entry.data = word32(bytes + at);
         entry.control = second;
         if ((second & link::kSelfConfigFlag) == 0 || (second & link::kSelfConfigZeroBits) != 0)
         {
            return fail(error, "entry neither a transfer nor a self-configuration entry");
         }
         if ((second & link::kSelfConfigSizeMask) == link::kSelfConfigSizeReserved)
         {
            return fail(error, "self-configuration entry with the reserved size code");
         }
         at += 8;
      }
      out->entries.push_back(entry);
   }
   return true;
}

}  // namespace

bool readLink(uint64_t busAddress, uint32_t bytesInUse, Link* out, std::string* error)
{
   *out = Link{};
   out->busAddress = busAddress;
   out->bytesInUse = bytesInUse;
   // The short size is tested first because the unsigned subtraction would wrap below 16. A size
   // of 40 passes (16 + 24), and 44 does not.
   if (bytesInUse < link::kHeaderSize || (bytesInUse - link::kHeaderSize) % 8 != 0)
   {
      return fail(error, "link size is not 16 plus a multiple of 8");
   }
   // Kept per thread so that long lists reuse one allocation.
   thread_local std::vector<uint8_t> bytes;
   bytes.resize(bytesInUse);
   if (!qvsim::dma::read(busAddress, bytes.data(), bytesInUse))
   {
      return fail(error, "link memory not mapped for the device");
   }
   out->nextLinkSize = word32(bytes.data());
   out->flags = word32(bytes.data() + 4);
   out->nextLinkAddress = word64(bytes.data() + 8);
   if ((out->nextLinkAddress == 0) != (out->nextLinkSize == 0))
   {
      return fail(error, "header names a next address without a next size, or the reverse");
   }
   if ((out->flags & ~(link::kLastFlag | link::kPairFlag)) != 0)
   {
      return fail(error, "header flags with bits other than last and pair set");
   }
   // The reverse is accepted: a link without the last flag and without a next address also ends
   // the list, since hasNext() looks at the address alone.
   if ((out->flags & link::kLastFlag) != 0 && out->nextLinkAddress != 0)
   {
      return fail(error, "header marked last names a successor");
   }
   return parseEntries(bytes.data(), bytesInUse, out, error);
}

bool walkList(uint64_t firstAddress, uint32_t firstSize, ListShape* out, std::string* error,
              size_t maxLinks)
{
   *out = ListShape{};
   std::set<uint64_t> seen;
   uint64_t address = firstAddress;
   uint32_t size = firstSize;
   // A list of exactly maxLinks links still succeeds, because its end is found inside the loop.
   // One more link fails.
   while (out->links.size() < maxLinks)
   {
      Link current;
      if (!readLink(address, size, &current, error))
      {
         return false;
      }
      seen.insert(address);
      out->links.push_back(current);
      if (!current.hasNext())
      {
         return true;
      }
      // Tested before the next read, so a ring ends the walk instead of running to the limit. For
      // links A, B, C with C pointing back to B, ringStart becomes 1.
      if (seen.count(current.nextLinkAddress) != 0)
      {
         out->ring = true;
         for (size_t i = 0; i < out->links.size(); ++i)
         {
            if (out->links[i].busAddress == current.nextLinkAddress)
            {
               out->ringStart = i;
            }
         }
         return true;
      }
      address = current.nextLinkAddress;
      size = current.nextLinkSize;
   }
   return fail(error, "list longer than the walk allows");
}

// With from set to ringStart this gives one lap of a ring without its lead-in. A from at or past
// the end gives an empty result.
std::vector<LinkEntry> transfers(const ListShape& shape, size_t from)
{
   std::vector<LinkEntry> out;
   for (size_t i = from; i < shape.links.size(); ++i)
   {
      for (const LinkEntry& entry : shape.links[i].entries)
      {
         if (entry.transfer)
         {
            out.push_back(entry);
         }
      }
   }
   return out;
}

}  // namespace qvsim::board
