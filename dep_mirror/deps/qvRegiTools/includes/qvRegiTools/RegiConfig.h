// Registration configuration: three 0/1 settings handed around together, as one value or as
// a 3-bit word (bit 0 writeDestination, bit 1 readSource, bit 2 writeCaching). A setting of
// -1 means "keep the previous setting" and is only meaningful when deriving a configuration
// from an earlier one.

#ifndef QVREGITOOLS_REGICONFIG_H
#define QVREGITOOLS_REGICONFIG_H

#include <stdint.h>

namespace qvregitools
{

class RegiConfig
{
public:
   static constexpr int32_t writeDestinationKeepPrevConfiguration = -1;
   static constexpr int32_t readSourceKeepPrevConfiguration = -1;
   static constexpr int32_t writeCachingKeepPrevConfiguration = -1;

   // All three settings 0.
   RegiConfig();

   // Each setting from its bit of the word; bits above bit 2 must be clear (asserted).
   explicit RegiConfig(uint32_t fromU32);

   // The three settings as given; none may be the keep-previous value (asserted).
   RegiConfig(int32_t writeDestination, int32_t readSource, int32_t writeCaching);

   // The three settings as given, except that a keep-previous value takes the setting of
   // previous.
   RegiConfig(const RegiConfig& previous, int32_t writeDestination, int32_t readSource,
              int32_t writeCaching);

   bool isWriteDestinationSet() const { return writeDestination == 1; }
   bool isReadSourceSet() const { return readSource == 1; }
   bool isWriteCachingSet() const { return writeCaching == 1; }

   // The 3-bit word; a setting other than 1 gives a 0 bit.
   uint32_t toU32() const;

   bool operator==(const RegiConfig& other) const
   {
      return writeDestination == other.writeDestination && readSource == other.readSource &&
             writeCaching == other.writeCaching;
   }
   bool operator!=(const RegiConfig& other) const { return !(*this == other); }

   int32_t writeDestination;
   int32_t readSource;
   int32_t writeCaching;
};

}  // namespace qvregitools

#endif
