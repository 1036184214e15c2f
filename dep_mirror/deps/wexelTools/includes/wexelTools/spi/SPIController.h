// The SPI master of the bridge chip's configuration port: one SPI transaction per call, made
// of a command (opcode) of a given bit length, an optional address and no data or one data
// byte in either direction.
//
// A transaction programs the engine's registers and then makes one 8-bit access to the
// configuration port's data window, which starts it on the bus:
//   - window register 0xE0 (map "WEXELConfigPortWindow") gets the transaction address, always
//     written;
//   - the read-mode register (read) or the write-mode register (write) of the SPI map
//     ("WEXELConfigPortSPI") gets command bits in 4:0, 0 in 13:8, address bits in 21:16 and
//     data bits in 30:24; the read-mode register's bit 31 marks a read;
//   - the prefix register gets the opcode, in 23:16 for a read and in 7:0 for a write;
//   - then an 8-bit read or write at data window + (address & 0xFFF).
// Mode and prefix registers are written only when their soft copy changed (or is dirty), so a
// transaction that repeats the previous settings writes the window register and makes the
// data access only. A write transaction clears bit 31 in the read-mode soft copy without
// writing it; the next read transaction sets it again and writes the register.
//
// The data window is a bounds-checked accessor over the part of BAR 0 that window register
// 0xC0 describes; its creator makes sure it holds at least 4 KiB, so that every address
// reaches it. Whole transactions are serialised by the controller's recursive mutex (its own,
// or a lock its creator lends it, so that other users of the two maps, their uses by name,
// hold the same lock); a thread that holds it may start another transaction. No operation
// waits for the bus: callers poll the device's own status. The mutex is a sleeping one: never
// call from atomic context.
//
// Every operation takes the status last and, when it already holds an error, makes no access
// (readByte then answers 0xFF, sendCommand all ones).
#pragma once

#include <stdint.h>

#include <qvbral/protons/pci/tPCIMemorySpaceAccessorDebug.h>
#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <wexelTools/armgen/WEXELConfigPortSPI.h>
#include <wexelTools/armgen/WEXELConfigPortWindow.h>

namespace wexeltools
{

class SPIController
{
public:
   typedef tWEXELConfigPortSPIWithOffset<0u> tSPIRegMap;
   typedef tWEXELConfigPortWindowWithOffset<0u> tWindowRegMap;
   typedef nQVBRAL000::tPCIMemorySpaceAccessorDebug<false> tDataWindow;

   // The data-access offset inside the window is the address's low 12 bits.
   static constexpr uint32_t kDataWindowAddressMask = 0xFFF;
   static constexpr uint64_t kMinimumDataWindowSize = kDataWindowAddressMask + 1;

   // None of the three is owned; all must outlive the controller. Creates the mutex unless
   // the status holds an error (kStatusMemoryFull when that fails).
   SPIController(tSPIRegMap* spiRegMap, tWindowRegMap* windowRegMap, const tDataWindow* dataWindow,
                 nQVBRALS100::tStatus& status);
   // The same over a borrowed lock (created by its owner, who keeps it alive and destroys it
   // after the controller is gone); no mutex of its own is created.
   SPIController(tSPIRegMap* spiRegMap, tWindowRegMap* windowRegMap, const tDataWindow* dataWindow,
                 nQVBRAL000::tMutex& sharedLock);
   virtual ~SPIController();

   // Read transaction with 8 data bits; returns the byte received.
   virtual uint8_t readByte(uint32_t opcode, uint32_t commandBits, uint32_t address,
                            uint32_t addressBits, nQVBRALS100::tStatus& status);
   // Write transaction with 8 data bits.
   virtual void writeByte(uint32_t opcode, uint32_t commandBits, uint32_t address,
                          uint32_t addressBits, uint32_t value, nQVBRALS100::tStatus& status);
   // Write transaction of the opcode alone; returns 0.
   virtual uint32_t sendCommand(uint32_t opcode, uint32_t commandBits,
                                nQVBRALS100::tStatus& status);
   // writeByte with address 0 and no address bits.
   virtual void sendCommandWithData(uint32_t opcode, uint32_t commandBits, uint32_t value,
                                    nQVBRALS100::tStatus& status);
   // Write transaction of the opcode and an address, without data.
   virtual void sendCommandWithAddress(uint32_t opcode, uint32_t commandBits, uint32_t address,
                                       uint32_t addressBits, nQVBRALS100::tStatus& status);

private:
   enum Direction
   {
      kWrite = 0,
      kRead = 1,
   };

   void setUpTransaction(uint32_t opcode, uint32_t commandBits, uint32_t address,
                         uint32_t addressBits, uint32_t dataBits, Direction direction,
                         nQVBRALS100::tStatus& status);
   // A write transaction whose data access writes value at the address's window offset.
   void writeTransaction(uint32_t opcode, uint32_t commandBits, uint32_t address,
                         uint32_t addressBits, uint32_t dataBits, uint8_t value,
                         nQVBRALS100::tStatus& status);

   tSPIRegMap* _spiRegMap;
   tWindowRegMap* _windowRegMap;
   const tDataWindow* _dataWindow;
   nQVBRAL000::tMutex _mutex;
   nQVBRAL000::tMutex* _lock;  // &_mutex, or the borrowed one

   SPIController(const SPIController&) = delete;
   SPIController& operator=(const SPIController&) = delete;
};

}  // namespace wexeltools
