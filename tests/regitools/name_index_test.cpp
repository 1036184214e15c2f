// The exact-text index of the dispatchers: texts that share their first and last eight bytes
// (and so their hash) are told apart by the bytes between, at every length around the word
// boundaries; a text is found only whole.

#include <qvRegiTools/NameIndex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvtest.h"

namespace
{

class NameIndexTest : public qvtest::KernelHeapTest
{
};

TEST_F(NameIndexTest, TextsThatShareTheirEndsAreToldApartByTheirMiddle)
{
   for (size_t length : {1u, 7u, 8u, 9u, 16u, 17u, 19u, 24u, 25u, 40u})
   {
      // Keys of one length that differ in one byte each: the first, a middle one, the last.
      std::vector<std::string> keys;
      for (size_t position : {size_t{0}, length / 2, length - 1})
      {
         std::string key(length, 'k');
         key[position] = 'x';
         if (std::find(keys.begin(), keys.end(), key) == keys.end())
         {
            keys.push_back(key);
         }
      }
      qvregitools::NameIndex index;
      nQVBRALS100::tStatus status;
      uint64_t bytes = 0;
      for (const std::string& key : keys)
      {
         bytes += key.size();
      }
      index.reserve(keys.size(), bytes, status);
      ASSERT_EQ(status.getCode(), 0);
      std::vector<int> values(keys.size());
      for (size_t i = 0; i < keys.size(); ++i)
      {
         index.add(keys[i].data(), keys[i].size(), "", 0, "", 0, &values[i]);
      }
      for (size_t i = 0; i < keys.size(); ++i)
      {
         EXPECT_EQ(index.find(keys[i].data(), keys[i].size()), &values[i]) << keys[i];
         // A prefix, and the key with one byte more, are other texts.
         EXPECT_EQ(index.find(keys[i].data(), keys[i].size() - 1), nullptr) << keys[i];
         const std::string longer = keys[i] + "k";
         EXPECT_EQ(index.find(longer.data(), longer.size()), nullptr) << keys[i];
      }
      const std::string none(length, 'k');
      EXPECT_EQ(index.find(none.data(), none.size()), nullptr) << length;
   }
}

}  // namespace
