// Level 8: the subroutine package and its registrar.

#include <qv5917_driver/setupTeardownTask/SubroutinePackageRegister.h>

#include <lz4.h>
#include <string.h>

#include <qvbral/protons/memory/tUserBuffer.h>
#include <qvhtl/Vector.h>
#include <qvsdbg/numeric_cast.h>
#include <qvsdbg/qvsdbg.h>

#include <qv5917_driver/setupTeardownTask/DefaultSubroutinePackage.h>
#include <qv5917_driver/statusCodes.h>

namespace qv5917_driver
{

namespace
{

// Copies count elements from the user address into the empty vector, made zero-filled of that
// size first; the byte size is computed in 64 bits.
template <class T>
void copyFromUser(qvhtl::Vector<T>& to, uint64_t userAddress, uint32_t count,
                  nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   to.resize(count, status);
   // The read needs a buffer of the full size, so a failed resize stops here.
   QV_RETURN_IF_FATAL(status);
   const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
   nQVBRAL000::tUserBuffer(userAddress, bytes).read(0, to.begin(), bytes, status);
}

// Holds a new object in a shared pointer (null when the object is; the storage's allocation
// failure deletes the object).
template <class T>
void hold(qvhtl::SharedPtr<T>& pointer, T* object, nQVBRALS100::tStatus& status)
{
   // The swap leaves the pointer's former content in the local, which releases it on return.
   qvhtl::SharedPtr<T> held(object, status);
   pointer.swap(held);
}

}  // namespace

// The five arguments select the source by which of them are zero: all zero takes the built-in
// package, none zero takes the caller's, and a mixture is refused. For example, 100 command words
// with an ids address of 0 set kStatusPartialSubroutinePackage, and both pointers stay null.
SubroutinePackageRegister::SubroutinePackageRegister(
    const nQVBRAL000::tEventDescriptor& eventDescriptor, uint64_t commandWordsAddress,
    uint32_t commandWordCount, uint64_t subroutineIdsAddress, uint64_t subroutineAddressesAddress,
    uint32_t subroutineCount, nQVBRALS100::tStatus& status)
{
   (void)eventDescriptor;
   QV_RETURN_IF_FATAL(status);
   const bool allZero = commandWordsAddress == 0 && commandWordCount == 0 &&
                        subroutineIdsAddress == 0 && subroutineAddressesAddress == 0 &&
                        subroutineCount == 0;
   const bool anyZero = commandWordsAddress == 0 || commandWordCount == 0 ||
                        subroutineIdsAddress == 0 || subroutineAddressesAddress == 0 ||
                        subroutineCount == 0;
   if (!allZero && anyZero)
   {
      QV_SET_STATUS(status, kStatusPartialSubroutinePackage);
      return;
   }
   brenictools::SubroutinePackageInterface* const package =
       allZero ? makeDefaultPackage(status)
               : makeUserPackage(commandWordsAddress, commandWordCount, subroutineIdsAddress,
                                 subroutineAddressesAddress, subroutineCount, status);
   // Runs before the status check so that a package already created has an owner on every path;
   // after a failure that returned null, it just holds null.
   hold(subroutinePackagePtr, package, status);
   QV_RETURN_IF_FATAL(status);
   brenictools::SubroutineRegistrarFactory registrarFactory;
   // The registrar is created from the package by reference, so the package must already be held
   // and the status clean.
   hold(subroutineRegistrarPtr,
        registrarFactory.create(*subroutinePackagePtr.get(),
                                static_cast<int32_t>(kStatusSubroutineNotFound), status),
        status);
}

// Decodes the embedded LZ4 block into a temporary word buffer and builds the package from it. The
// buffer is freed on return, so the package may not keep pointers into it.
brenictools::SubroutinePackageInterface* SubroutinePackageRegister::makeDefaultPackage(
    nQVBRALS100::tStatus& status)
{
   constexpr uint64_t kWords = kDefaultSubroutineDataSize / sizeof(brenictools::Command);
   static_assert(kDefaultSubroutineDataSize % sizeof(brenictools::Command) == 0,
                 "the default package is whole command words");
   qvhtl::Vector<brenictools::Command> words(kWords, status);
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   uint64_t decodedSize = 0;
   // The slot is a byte array with no promised alignment for a 64-bit read, so the stored size is
   // copied out bytewise.
   memcpy(&decodedSize, qv5917_defaultSubroutineData + kSubroutineSlotDecodedSizeOffset,
          sizeof(decodedSize));
   QVSDBG_ASSERT(decodedSize == kDefaultSubroutineDataSize);
   // LZ4_decompress_safe writes no more than the capacity given last and returns the number of
   // bytes decoded, or a negative value for malformed input. The equality check below therefore
   // catches both a short and a corrupt block. LZ4 takes its sizes as int, hence the checked
   // casts.
   const int decoded = LZ4_decompress_safe(
       reinterpret_cast<const char*>(qv5917_defaultSubroutineData + kSubroutineSlotBlockOffset),
       reinterpret_cast<char*>(words.begin()),
       qvsdbg::numeric_cast<int>(qv5917_defaultSubroutineData_compressedSize),
       qvsdbg::numeric_cast<int>(kDefaultSubroutineDataSize));
   QVSDBG_ASSERT(decoded == static_cast<int>(kDefaultSubroutineDataSize));
   brenictools::SubroutinePackageFactory packageFactory;
   // Table 1 goes in as the ids and table 0 as the addresses, matching the argument order in
   // makeUserPackage; swapping the indices would compile but exchange the two.
   return packageFactory.create(words.begin(), kWords, qv5917_defaultSubroutineTables[1],
                                qv5917_defaultSubroutineTables[0], kDefaultSubroutineCount, status);
}

// Ids and addresses are parallel arrays sharing one count, so entry i of one belongs to entry i of
// the other. The constructor has already ruled out zero addresses and counts.
brenictools::SubroutinePackageInterface* SubroutinePackageRegister::makeUserPackage(
    uint64_t commandWordsAddress, uint32_t commandWordCount, uint64_t subroutineIdsAddress,
    uint64_t subroutineAddressesAddress, uint32_t subroutineCount, nQVBRALS100::tStatus& status)
{
   qvhtl::Vector<brenictools::Command> words;
   qvhtl::Vector<brenictools::SubroutineId> ids;
   qvhtl::Vector<uint32_t> addresses;
   // Each copy returns at once on a failed status, so the three can follow one another with a
   // single check after them.
   copyFromUser(words, commandWordsAddress, commandWordCount, status);
   copyFromUser(ids, subroutineIdsAddress, subroutineCount, status);
   copyFromUser(addresses, subroutineAddressesAddress, subroutineCount, status);
   QV_RETURN_VALUE_IF_FATAL(status, nullptr);
   brenictools::SubroutinePackageFactory packageFactory;
   return packageFactory.create(words.begin(), commandWordCount, ids.begin(), addresses.begin(),
                                subroutineCount, status);
}

// A failed status also yields 0, so the caller must look at the status before taking 0 as a count.
uint32_t SubroutinePackageRegister::getNumSubroutines(nQVBRALS100::tStatus& status)
{
   QV_RETURN_VALUE_IF_FATAL(status, 0);
   QVSDBG_ASSERT_MSG(subroutineRegistrarPtr.get() != nullptr,
                     " Subroutine Registrar Pointer is null!");
   return subroutineRegistrarPtr->getNumberOfSubroutines(status);
}

// The caller's count must equal the registered one exactly: with 12 subroutines, both 11 and 13
// give kStatusSubroutineCountMismatch. All the checks come before the first write, so a refused
// call leaves both buffers untouched.
void SubroutinePackageRegister::getSubroutines(uint64_t subroutineIdsAddress,
                                               uint64_t subroutineAddressesAddress,
                                               uint32_t subroutineCount,
                                               nQVBRALS100::tStatus& status)
{
   QV_RETURN_IF_FATAL(status);
   if (subroutineIdsAddress == 0 || subroutineAddressesAddress == 0)
   {
      QV_SET_STATUS(status, kStatusNullSubroutineBuffer);
      return;
   }
   const uint32_t count = getNumSubroutines(status);
   QV_RETURN_IF_FATAL(status);
   if (subroutineCount != count)
   {
      QV_SET_STATUS(status, kStatusSubroutineCountMismatch);
      return;
   }
   qvhtl::Vector<brenictools::SubroutineId> ids;
   qvhtl::Vector<uint32_t> addresses;
   subroutineRegistrarPtr->getSubroutines(ids, addresses, status);
   QV_RETURN_IF_FATAL(status);
   // One byte size serves both arrays, so a SubroutineId has to be as wide as uint32_t; 12 entries
   // make 48 bytes in each buffer.
   const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(uint32_t);
   // The ids go out before the addresses, so a failure in the second write can leave the ids
   // buffer already filled; the caller may use the pair only when the status is clean.
   nQVBRAL000::tUserBuffer(subroutineIdsAddress, bytes).write(0, ids.begin(), bytes, status);
   nQVBRAL000::tUserBuffer(subroutineAddressesAddress, bytes)
       .write(0, addresses.begin(), bytes, status);
}

}  // namespace qv5917_driver
