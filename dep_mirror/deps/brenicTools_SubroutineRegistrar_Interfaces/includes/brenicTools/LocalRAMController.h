// The sequencer's local RAM: 0x4000 command words behind four registers of the isolated FPGA
// map. A word is written as its high half, its low half, then its address to the write-address
// register (which commits it); read as the address to the read-address register (which loads
// it), then the high and the low half. A range that runs past the end of the local RAM gives
// kStatusInvalidParameter and touches no register. The controller's recursive mutex serialises
// whole reads and writes, so the register traffic of one word is never interleaved.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvhtl/Vector.h>

#include <brenicTools/SubroutineTypes.h>

namespace brenictools
{

// The number of command words of the local RAM; the last one holds the end-of-RAM word.
constexpr uint64_t kLocalRAMSizeInCommands = 0x4000;

class LocalRAMControllerInterface
{
public:
   virtual ~LocalRAMControllerInterface() {}

   // Stores word i at address start + i.
   virtual void write(const qvhtl::Vector<Command>& words, uint16_t startAddress,
                      nQVBRALS100::tStatus& status) = 0;
   // Loads words.size() words, word i from address start + i.
   virtual void read(qvhtl::Vector<Command>& words, uint16_t startAddress,
                     nQVBRALS100::tStatus& status) = 0;
};

template <class tRegMap>
class LocalRAMController : public LocalRAMControllerInterface
{
public:
   // The map is borrowed; the mutex's creation failure gives kStatusMemoryFull.
   LocalRAMController(tRegMap& regMap, nQVBRALS100::tStatus& status)
       : commandHigh(regMap.SeqLocalCommandHighReg),
         commandLow(regMap.SeqLocalCommandLowReg),
         writeAddress(regMap.SeqLocalRamWriteAddressReg),
         readAddress(regMap.SeqLocalRamReadAddressReg),
         localRAMSizeInCommands(kLocalRAMSizeInCommands)
   {
      mutex.create(status);
   }
   ~LocalRAMController() override { mutex.destroy(); }

   void write(const qvhtl::Vector<Command>& words, uint16_t startAddress,
              nQVBRALS100::tStatus& status) override
   {
      checkRange(words.size(), startAddress, status);
      QV_RETURN_IF_FATAL(status);
      nQVBRAL000::tMutexGuard lock(mutex);
      for (uint64_t i = 0; i < words.size() && status.isNotFatal(); ++i)
      {
         const Command word = words[i];
         commandHigh.writeRegister(static_cast<uint32_t>(word >> 32), status, true);
         commandLow.writeRegister(static_cast<uint32_t>(word), status, true);
         writeAddress.writeRegister(static_cast<uint32_t>(startAddress + i), status, true);
      }
   }

   void read(qvhtl::Vector<Command>& words, uint16_t startAddress,
             nQVBRALS100::tStatus& status) override
   {
      checkRange(words.size(), startAddress, status);
      QV_RETURN_IF_FATAL(status);
      nQVBRAL000::tMutexGuard lock(mutex);
      for (uint64_t i = 0; i < words.size() && status.isNotFatal(); ++i)
      {
         readAddress.writeRegister(static_cast<uint32_t>(startAddress + i), status, true);
         const uint64_t high = commandHigh.readRegister(status);
         const uint64_t low = commandLow.readRegister(status);
         words[i] = (high << 32) | low;
      }
   }

private:
   void checkRange(uint64_t count, uint16_t startAddress, nQVBRALS100::tStatus& status) const
   {
      QV_RETURN_IF_FATAL(status);
      if (count > localRAMSizeInCommands - startAddress)
      {
         QV_SET_STATUS(status, nQVBRALS100::kStatusInvalidParameter);
      }
   }

   typename tRegMap::tSeqLocalCommandHighReg& commandHigh;
   typename tRegMap::tSeqLocalCommandLowReg& commandLow;
   typename tRegMap::tSeqLocalRamWriteAddressReg& writeAddress;
   typename tRegMap::tSeqLocalRamReadAddressReg& readAddress;
   uint64_t localRAMSizeInCommands;
   nQVBRAL000::tMutex mutex;

   LocalRAMController(const LocalRAMController&) = delete;
   LocalRAMController& operator=(const LocalRAMController&) = delete;
};

}  // namespace brenictools
