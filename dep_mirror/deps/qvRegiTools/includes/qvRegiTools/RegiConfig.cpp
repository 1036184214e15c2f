/*
 * Converts the three settings between separate values and one word, and lays new settings over an
 * earlier configuration. Settings are stored as given, without being forced to 0 or 1, and toU32
 * then tests each for exactly 1.
 */
#include <qvRegiTools/RegiConfig.h>

#include <qvsdbg/qvsdbg.h>

namespace qvregitools
{

RegiConfig::RegiConfig() : writeDestination(0), readSource(0), writeCaching(0) {}

// Word 5 (binary 101) gives writeDestination 1, readSource 0 and writeCaching 1.
RegiConfig::RegiConfig(uint32_t fromU32)
    : writeDestination((fromU32 & 0x1) != 0 ? 1 : 0),
      readSource((fromU32 & 0x2) != 0 ? 1 : 0),
      writeCaching((fromU32 & 0x4) != 0 ? 1 : 0)
{
   // OR with 7 leaves 7 only if no higher bit is set: 8 would give 15 and trip the assertion.
   QVSDBG_ASSERT((fromU32 | 0x7) == 0x7);
}

RegiConfig::RegiConfig(int32_t writeDestination, int32_t readSource, int32_t writeCaching)
    : writeDestination(writeDestination), readSource(readSource), writeCaching(writeCaching)
{
   QVSDBG_ASSERT(writeDestination != writeDestinationKeepPrevConfiguration);
   QVSDBG_ASSERT(readSource != readSourceKeepPrevConfiguration);
   QVSDBG_ASSERT(writeCaching != writeCachingKeepPrevConfiguration);
}

// Previous settings 1, 0, 1 with arguments -1, 1, -1 give 1, 1, 1.
RegiConfig::RegiConfig(const RegiConfig& previous, int32_t writeDestination, int32_t readSource,
                       int32_t writeCaching)
    : writeDestination(writeDestination == writeDestinationKeepPrevConfiguration
                           ? previous.writeDestination
                           : writeDestination),
      readSource(readSource == readSourceKeepPrevConfiguration ? previous.readSource : readSource),
      writeCaching(writeCaching == writeCachingKeepPrevConfiguration ? previous.writeCaching
                                                                     : writeCaching)
{
}

uint32_t RegiConfig::toU32() const
{
   return (writeDestination == 1 ? 0x1u : 0u) | (readSource == 1 ? 0x2u : 0u) |
          (writeCaching == 1 ? 0x4u : 0u);
}

}  // namespace qvregitools
