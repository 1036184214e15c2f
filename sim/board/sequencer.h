// The isolated channel's sequencer: its local RAM, its interrupt sources and the interpreter
// that runs the command words it holds. It lives in the isolated space behind the mailbox
// (iso_fpga.h) and acts through hooks on its registers, so every access the driver makes
// through the mailbox reaches it under the board's lock.
//
// Local RAM: 0x4000 64-bit words, 0 at power-up.
//   0x605 / 0x606  the high and low command latches (read-write);
//   0x603  write address: writing it stores {high, low} at that address;
//   0x604  read address: writing it loads the word at that address into the two latches.
//   An address past the local RAM stores or loads nothing (counted in droppedAccesses()).
// Interrupt sources 0 to 5:
//   0x633  the address of the next binding, 0x631 its source (bits 0-2) and priority (bits 4-6);
//   0x1020 bit 0 (control) takes the binding: source -> (address, priority);
//   0x1021 bits 0-3 (forcing): the source is forced: its pending bit (bit n of 0x1020's read
//          side, the interrupt status) sets and the sequencer runs the program at its address;
//   0x1022 (handled) is taken and does nothing here.
//   A forced source without a binding stays idle.
// The software-general-use words 0x1580-0x15BF are left alone.
//
// The interpreter runs the words from the bound address: a call word (opcode 7, bits 32-35
// 2) pushes the return address and jumps to bits 0-31; an end word (function 3) returns, and
// ends the program on the outermost frame; function 4 calls the address that the frame's first
// register read returned (the trampoline's indirect call); function 5 (the end-of-RAM word) ends
// the program; a register read (opcode 2) reads the isolated word at bits 32-47 into the frame;
// an event post (opcode 1 to register address 0xFFFF) posts the event whose ID is in bits 0-31;
// every other word does nothing. Each word takes kStepNanoseconds of board time. A program ends
// kStepNanoseconds times its words later (plus the slow knob): then its posted events take
// effect, in order, through the event hooks, and the source's pending bit clears. A program
// that runs past kStepLimit words (a runaway) or calls deeper than kStackDepth, or one the hang
// knobs stop, never ends: its pending bit stays set and its events take no effect.
//
// Event hooks, keyed by event ID (onEvent adds or replaces one): the sequence-engine stop
// (0xB8AE1123) clears bit 19 of the sequencer status (0x1011) and sets bit 0 of the channel
// status (0x1200's read side); the start-up (0x0FAD602E) and shutdown (0xBED5BF2B) programs
// count their runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <board/board_lock.h>
#include <board/register_file.h>
#include <board/scheduler.h>

namespace qvsim::board
{

namespace seq
{
constexpr uint16_t kWriteAddress = 0x603;
constexpr uint16_t kReadAddress = 0x604;
constexpr uint16_t kCommandHigh = 0x605;
constexpr uint16_t kCommandLow = 0x606;
constexpr uint16_t kInterruptConfig = 0x631;
constexpr uint16_t kInterruptAddress = 0x633;
constexpr uint16_t kInterruptControlStatus = 0x1020;
constexpr uint16_t kInterruptForcing = 0x1021;
constexpr uint16_t kInterruptHandled = 0x1022;
constexpr uint16_t kSequencerStatus = 0x1011;
constexpr uint16_t kChannelConfigStatus = 0x1200;
constexpr uint32_t kLocalRamWords = 0x4000;
constexpr uint32_t kSources = 6;
constexpr uint32_t kEventAddress = 0xFFFF;
// Events of the driver's own programs.
constexpr uint32_t kStopEvent = 0xB8AE1123;
constexpr uint32_t kStartupEvent = 0x0FAD602E;
constexpr uint32_t kShutdownEvent = 0xBED5BF2B;
}  // namespace seq

struct InterruptBinding
{
   bool bound = false;
   uint32_t address = 0;
   uint32_t priority = 0;
};

class Sequencer
{
public:
   static constexpr uint64_t kStepNanoseconds = 50;
   static constexpr uint64_t kStepLimit = 100000;
   static constexpr uint32_t kStackDepth = 64;

   Sequencer(BoardLock& lock, EventScheduler& scheduler);

   // Hooks the sequencer's registers in an isolated space (iso_fpga.h layout).
   void attach(RegisterFile& space);

   // Model and test access, under the board's lock.
   uint64_t ramWord(uint32_t address) const;
   void setRamWord(uint32_t address, uint64_t word);
   InterruptBinding binding(uint32_t source) const;
   bool pending(uint32_t source) const;
   uint64_t droppedAccesses() const;
   // Programs started by a force, and those that ended.
   uint64_t programsStarted() const;
   uint64_t programsEnded() const;
   // The events that took effect, in order.
   std::vector<uint32_t> events() const;
   uint64_t eventCount(uint32_t id) const;
   void onEvent(uint32_t id, std::function<void(RegisterFile&)> hook);

   // Knobs: every program hangs; a program that reaches this address hangs; programs take this
   // much longer.
   void setHangs(bool on);
   void setHangsAt(uint32_t address);
   void clearHangsAt();
   void setExtraNanoseconds(uint64_t nanoseconds);

   // Power-up: the local RAM zeroed, no binding, nothing pending or running, knobs off, the
   // default event hooks.
   void reset();

private:
   struct Run
   {
      bool ends = false;
      uint64_t steps = 0;
      std::vector<uint32_t> events;
   };

   void writeAddressWritten(Register& reg);
   void readAddressWritten(Register& reg);
   void controlWritten(Register& reg);
   void forcingWritten(Register& reg);
   Run interpret(uint32_t start) const;
   void setPending(uint32_t source, bool on);
   void installDefaultHooks();

   BoardLock& lock_;
   EventScheduler& scheduler_;
   RegisterFile* space_ = nullptr;
   std::vector<uint64_t> ram_;
   InterruptBinding bindings_[seq::kSources];
   std::map<uint32_t, std::function<void(RegisterFile&)>> hooks_;
   std::vector<uint32_t> events_;
   uint64_t dropped_ = 0;
   uint64_t started_ = 0;
   uint64_t ended_ = 0;
   bool hangs_ = false;
   bool hangsAtSet_ = false;
   uint32_t hangsAt_ = 0;
   uint64_t extraNs_ = 0;
};

}  // namespace qvsim::board
