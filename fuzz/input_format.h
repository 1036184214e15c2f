// The byte format of one fuzz input: a sequence of operations on a board brought up once.
// Every field is read from the front, little-endian; a field cut short by the end of the input
// reads as zeros and ends the sequence after that operation. At most kMaxOperations run.
//
//   operation  u8   kind (below, modulo kKindCount; the bytes 0xFF, 0xFE and 0xFD are kFaults,
//                   kDeviceFile and kRemove)
//   kTableCall u8 call index (main calls, then cooling calls; modulo their count)
//              u8 session slot, u8 input size kind, u8 output size kind,
//              u8 descriptor place, u8 input place, u8 output place,
//              u8 pointer patch (0: none; else every input member named "...Address" is pointed
//                 by one u8 place and one u16 region offset each, in member order),
//              u8 payload length n, n bytes (the start of the input block; the rest is 0)
//   kRawCall   u32 code, u8 session slot, u16 input size, u16 output size,
//              u8 descriptor place, u8 input place, u8 output place,
//              u8 payload length n, n bytes
//   kReset     u8 session slot, u8 target level, u8 parameter place,
//              then, for place kPlaceValid, u8 n and n bytes of the 96-byte parameter block
//   kOpen      u8 session slot, u8 interface (0 main, 1 cooling)
//   kClose     u8 session slot
//   kWrite     u16 region offset, u8 n, n bytes: written into the client's region
//   kNotifier  u8 session slot, u8 create (odd) or destroy (even), u32 type, u32 port, u64 value
//   kBuffer    u8 buffer slot, u8 shape (Shape below), u16 pages (1 + value % kMaxBufferPages),
//              u8 where (odd: near the top of the client's user space)
//   kBufferChange u8 buffer slot, u8 change (0 read-only, 1 no access, 2 unmapped, 3 read-write)
//   kWait      u8 session slot, u8 channel, u8 time-out kind (0 endless, 1 none, 2 10 ms, 3 a u32
//              read after the kind), u64 reference count, u32 byte count: the byte-count wait
//              on a thread of its own, once it sleeps in the driver or has answered
//   kRacingReset u8 session slot, u8 target level: a reset on a thread of its own while the
//              input's next steps run
//   kNamedCall u8 call (among the calls that take a name), u8 session slot, u8 name index,
//              u8 name form (exact, one short, one more, empty, 4 GiB long, or with a version:
//              "_Ver" and the text of u8 n and n bytes read next), then for each
//              input member in member order: an address member (other than the name) one
//              u8 place and one u16 offset; a count, offset, index or ID member one u8 edge
//              (Edge below, a u32 read after kEdgeGiven); other members nothing
//   kCustomReset u8 session slot, u8 target level, u8 non-isolated image form, u8 isolated
//              image form (ImageForm below), u8 flags (1: a subroutine package of u8 words and
//              subroutines, read next; 2: u8 errors to disable, read next; 4: ignore a failed
//              board start-up; 8: a built subroutine package instead, u8 PackageForm read
//              next, then for kPackageMissingId u8 the driver ID left out (modulo six); 16: a
//              built errors-to-disable list instead, u8 ErrorListForm read next)
//   kJoin      waits until the racing resets and the calls on threads of their own have ended
//   kIsolatedCall u8 call (among the calls of the isolated side: the groups brenic,
//              measureUnit, hwCondition, triggersAndEvents and tavik, in table order), u8
//              session slot, u8 flags (1: the call runs on a thread of its own, racing the
//              input's next steps), then for each input member but the status, in member
//              order: an address member one u8 place and one u16 offset; any other member one
//              u8 choice: below kEdgeCount an Edge with the member's bound as its size (a u32
//              read after kEdgeGiven), from kEdgeCount up the member's known value number
//              (choice - kEdgeCount) modulo their count (IsolatedMember below); a
//              subroutine's time-out is cut to kMaxSubroutineWait ms
//   kBoardKnob u8 knob (Knob below), u16 argument: the board's fault knobs and injected
//              errors; every knob is off again and the error blocks' latches empty once the
//              input's steps have run (before its sessions close)
//   kRoute     u8 routing call (RouteCall below), u8 session slot, then by call:
//                calculate: u8 owner; u8 n (modulo 6) and n seeds of u8 terminal, u8 starting
//                  cost (0, 1, 100, 0x7FFFFFFF, 0xFFFFFF00, 0xFFFFFFFE, 0xFFFFFFFF, modulo 7),
//                  u8 inversion constraint (n = 5: every terminal at cost 0, inversion
//                  constraints 0 and 1 in turn, nothing read); u8 m (modulo 6) and m u8
//                  destination terminals (m = 5: every terminal, nothing read);
//                  u8 flags; u8 seed-count, u8 destination-count and u8 capacity edges (Count
//                  below; "given" n, m and 1); u8 places of the seeds, the destinations and the
//                  possibility records (valid: in the client's region)
//                reset-terminal route: u8 owner, u8 terminal, u8 mode (modulo 3)
//                reserve: u8 route, u8 capacity edge (given 1), u8 place of the conflicts
//                program, unreserve, unprogram, destroy: u8 route
//                terminal path: u8 route, u8 capacity edge (given 8), u8 place of the path
//                reset terminal: u8 terminal, u8 mode (modulo 3)
//                topography name: u8 size edge (given 32), u8 place of the buffer
//              A terminal u8 is a class (TerminalClass below, the value modulo 4) and an index
//              into it (the value / 4) among the topography's terminals. A route u8 below
//              kRouteIdEdges picks (modulo their number) among the route IDs the input's
//              calls answered (calculated routes, reset-terminal routes, conflicting routes:
//              the last 64, of any session), one from kRouteIdEdges up an edge value (0, 1, the
//              highest answered + 1, 0x80000000, 0xFFFFFFFF). A Count edge reading kCountGiven16
//              takes a u16 read after it; "needed" is the count the last routing call answered.
//   kSuspend   u8 mode: the device's IO suspended and resumed again (twice with bit 0), a
//              session opened in slot mode >> 2 while it is suspended (bit 1; the open
//              waits at the gate, on a thread of its own, until the resume)
//   kFaults    (the kind byte 0xFF itself, taken before the modulo) u8 rule (FaultRule below,
//              modulo its count); for a rule that arms: u8 point (modulo kFaultPoints below: the
//              stand-in's fault points; 0: every point at once), u16 n,
//              and for kFaultNth u8 count: the kernel layer refuses what the driver asks of it
//              in the input's next steps (the harness's own opens and user copies included: a
//              refused open is an answer); every rule is cleared once the input's steps have
//              run, before its sessions close
//   kDeviceFile (the kind byte 0xFE itself, taken before the modulo) u8 session slot, u8 what
//              (modulo 3: read, write, memory map), u8 place, u16 size: the device file's read or
//              write of size bytes at the place, or a map of 1 + size % 16 pages (access mode
//              place % 4, value size) unmapped again when it was made
//   kRemove    (the kind byte 0xFD itself) u8 slots: the device removed while its sessions are
//              open (the input's racing resets and calls ended first, its waits ended by the
//              removal), each session of a slot bit in slots calling once more on the removed
//              device, every session closed, the board powered off and on and the device added
//              again
//
// Size kinds (modulo 8): exact, exact - 1, exact + 1, 0, exact + 8, exact - 4, 4096, a u16 read
// after the kind. Places (modulo 9): a valid address in the client's region, null, an unmapped
// address, a block that runs off the end of the region (partly mapped), a read-only page, and
// buffer 0 to 3 of the input (at the offset modulo the buffer's size + 1).
#pragma once

#include <cstdint>
#include <vector>

#include <qvsim/faults.h>

namespace qvfuzz
{

enum Kind : uint8_t
{
   kTableCall = 0,
   kRawCall = 1,
   kReset = 2,
   kOpen = 3,
   kClose = 4,
   kWrite = 5,
   kNotifier = 6,
   kBuffer = 7,
   kBufferChange = 8,
   kWait = 9,
   kRacingReset = 10,
   kNamedCall = 11,
   kCustomReset = 12,
   kJoin = 13,
   kIsolatedCall = 14,
   kBoardKnob = 15,
   kRoute = 16,
   kSuspend = 17,
   kKindCount = 18,
};

enum SizeKind : uint8_t
{
   kSizeExact = 0,
   kSizeLessOne = 1,
   kSizeMoreOne = 2,
   kSizeZero = 3,
   kSizeMoreEight = 4,
   kSizeLessFour = 5,
   kSizePage = 6,
   kSizeGiven = 7,
   kSizeKindCount = 8,
};

enum Place : uint8_t
{
   kPlaceValid = 0,
   kPlaceNull = 1,
   kPlaceUnmapped = 2,
   kPlacePartlyMapped = 3,
   kPlaceReadOnly = 4,
   kPlaceBuffer = 5,  // 5 to 8: buffer 0 to 3
   kPlaceCount = 9,
};

// The shapes of an input's buffer.
enum Shape : uint8_t
{
   kShapeReadWrite = 0,
   kShapeReadOnly = 1,
   kShapeNoAccess = 2,
   kShapePartlyMapped = 3,  // the range runs one page past the mapping
   kShapeSpanningHole = 4,  // two mappings and the unmapped page between them
   kShapeCount = 5,
};

// Edge values of a count, offset, index or ID member; "size" is the window's size, the
// field's element count, or 0 where the call has none.
enum Edge : uint8_t
{
   kEdgeZero = 0,
   kEdgeOne = 1,
   kEdgeSizeLessOne = 2,
   kEdgeSize = 3,
   kEdgeSizeMoreOne = 4,
   kEdgeHalf = 5,
   kEdgeAllOnes = 6,
   kEdgeTopBit = 7,
   kEdgeGiven = 8,
   kEdgeCount = 9,
};

// The forms of a user FPGA image handed to the reset.
enum ImageForm : uint8_t
{
   kImageEmbedded = 0,  // no user image
   kImageValid = 1,
   kImageBadChecksum = 2,
   kImageOneShort = 3,
   kImageOneLong = 4,
   kImageOtherTarget = 5,
   kImageBadMagic = 6,
   kImageUnmapped = 7,
   kImageFormCount = 8,
};

// The subroutine packages a custom reset can carry, built by the harness from the package the
// board holds after its bring-up (its words, IDs and start addresses).
enum PackageForm : uint8_t
{
   kPackageDefault = 0,    // the board's package as a user package
   kPackageMissingId = 1,  // the same with one of the six IDs the driver runs renamed
   kPackageOversize = 2,   // 0x2001 words: the package's, then zeros
   kPackageSmall = 3,      // 3 words, 1 subroutine
   kPackageWideCount = 4,  // a word count above 32 bits
   kPackageNoTables = 5,   // the words without their ID and address tables
   kPackageFormCount = 6,
};

// The errors-to-disable lists a custom reset can carry (64-bit entries: error ID, channel
// bits from bit 16).
enum ErrorListForm : uint8_t
{
   kErrorsInRange = 0,       // four errors the board's blocks hold, one of them on channel 0
   kErrorsNoController = 1,  // an entry naming channel 1, which has no controller
   kErrorsOversize = 2,      // 4,097 entries
   kErrorsWrapping = 3,      // a count whose byte size wraps 64 bits
   kErrorsNullAddress = 4,   // a count with a null address
   kErrorListFormCount = 5,
};

// The board's knobs (kBoardKnob); "argument" is the operation's u16.
enum Knob : uint8_t
{
   kKnobClear = 0,              // every knob off, every injected error withdrawn
   kKnobProgramsHang = 1,       // every program the sequencer starts hangs
   kKnobProgramsSlow = 2,       // programs take argument microseconds longer
   kKnobHangAt = 3,             // a program that reaches subroutine number argument hangs
   kKnobUnitNeverReady = 4,     // measure unit argument % 3 never reports itself ready
   kKnobMonitorNeverReady = 5,  // the unit's live monitor never runs
   kKnobMailboxFault = 6,       // the mailbox faults at the next access to isolated word argument
   kKnobMailboxNeverReady = 7,  // the mailbox never reports an access done
   kKnobBoardError = 8,         // error ID argument % 1024 latched on the non-isolated board
   kKnobIsoBoardError = 9,      // ... on the isolated board
   kKnobChannelError = 10,      // ... on the isolated channel
   kKnobFifoOverflow = 11,      // the measure FIFO overflowed
   kKnobCompliance = 12,        // the channel's two compliance flags: argument bits 0 and 1
   kKnobCommandFifo = 13,       // the command FIFO holds argument commands
   kKnobRestart = 14,           // every session closed, the device removed, the board power
                                // cycled (the flash kept) and the device added again
   kKnobCount = 15,
};

// A subroutine that never ends (hung by a knob, or its interrupt never taken) keeps its wait
// polling the isolated side every 100 us of board time until its time-out: about 1.5 ms of a
// sanitized process's time a poll, so a wait of 5 s would cost a minute and more.
constexpr uint32_t kMaxSubroutineWait = 1000;

// The kind bytes of kDeviceFile and kRemove, taken before the modulo (so that the other kinds
// keep their bytes and the corpus its meaning).
constexpr uint8_t kDeviceFile = 0xFE;
constexpr uint8_t kRemove = 0xFD;

// The kind byte of kFaults. Every byte value but these three names kind (value % kKindCount);
// 0xFF was kOpen's, 0xFE kReset's and 0xFD kRawCall's, and are theirs no more.
constexpr uint8_t kFaults = 0xFF;

// The rules of kFaults.
enum FaultRule : uint8_t
{
   kFaultNth = 0,    // calls 1 + n .. n + count (counted from now) of the point fail
   kFaultAfter = 1,  // every call of the point after the first n fails
   kFaultClear = 2,  // every rule removed
   kFaultRuleCount = 3,
};

// The points the stand-in asks before it creates something, in the order an input names them
// (only ever appended to, so that the corpus keeps its meaning). Entry 0 stands for every
// point at once.
inline constexpr const char* kFaultPoints[] = {
    qvsim::faults::kAnyPoint,
    "malloc",
    "createMutex",
    "createSpinLock",
    "createDPC",
    "createNamedThread",
    "mapPhysicalToKernel",
    "tPageList_createFromUser",
    "tPageList_createFromAllocation",
    "tPageList_mapToKernel",
    "tPageList_mapOnePageToKernel",
    "tSGL_createForPCI",
    "tSGL_map",
    "tUserMemMap_mapPageList",
    "tUserMemMap_mapPhysicalAddress",
    "replicateInboundIOControlBuffer",
    "replicateOutboundIOControlBuffer",
    "registerDeviceInterface",
    "registerProperty",
    "reserveInterrupt",
    "pciRequestMSI",
    "pciSetDMAMask",
    "createKernelSocketBuffer",
    "kernelSocketSend",
    "registerDriver",
    "pciConfigRead",
    "pciConfigWrite",
};
constexpr uint32_t kFaultPointCount = sizeof kFaultPoints / sizeof kFaultPoints[0];

// The routing calls of kRoute (the last four take a route ID only).
enum RouteCall : uint8_t
{
   kRouteCalculate = 0,
   kRouteCalculateReset = 1,
   kRouteReserve = 2,
   kRoutePath = 3,
   kRouteResetTerminal = 4,
   kRouteTopographyName = 5,
   kRouteProgram = 6,
   kRouteUnreserve = 7,
   kRouteUnprogram = 8,
   kRouteDestroy = 9,
   kRouteCallCount = 10,
};

// The classes of a terminal number.
enum TerminalClass : uint8_t
{
   kTerminalAny = 0,          // any of the topography's terminals
   kTerminalEndpoint = 1,     // an endpoint-only terminal
   kTerminalTwoWay = 2,  // a bidirectional terminal
   kTerminalOutOfRange = 3,   // 0, one past the last, 0x100, 0x80000000, 0xFFFFFFFF
   kTerminalClassCount = 4,
};

// Edge values of a routing count or capacity.
enum Count : uint8_t
{
   kCountGiven = 0,  // the records the input wrote (or the call's usual count)
   kCountGivenLessOne = 1,
   kCountGivenMoreOne = 2,
   kCountZero = 3,
   kCountNeeded = 4,  // what the last routing call answered
   kCountNeededLessOne = 5,
   kCountCap = 6,     // the calculation's bound of seeds or destinations
   kCountCapMoreOne = 7,
   kCountAllOnes = 8,
   kCountTopBit = 9,
   kCountGiven16 = 10,
   kCountEdgeCount = 11,
};

constexpr uint8_t kRouteIdEdges = 0xF0;

constexpr uint32_t kSessionSlots = 4;
constexpr uint32_t kMaxOperations = 64;
constexpr uint32_t kBufferSlots = 4;
constexpr uint32_t kMaxBufferPages = 256;
// The client's region: valid addresses, with an unmapped guard page after it.
constexpr uint64_t kRegionSize = 0x10000;

// Appends fields to an input, for the seed corpus.
class Writer
{
public:
   Writer& u8(uint8_t value)
   {
      bytes.push_back(value);
      return *this;
   }
   Writer& u16(uint16_t value) { return little(value, 2); }
   Writer& u32(uint32_t value) { return little(value, 4); }
   Writer& u64(uint64_t value) { return little(value, 8); }
   Writer& raw(const void* data, uint8_t size)
   {
      u8(size);
      const uint8_t* p = static_cast<const uint8_t*>(data);
      bytes.insert(bytes.end(), p, p + size);
      return *this;
   }

   std::vector<uint8_t> bytes;

private:
   Writer& little(uint64_t value, int size)
   {
      for (int i = 0; i < size; ++i)
      {
         bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
      }
      return *this;
   }
};

// Reads fields of an input; past the end every field reads as zero.
class Reader
{
public:
   Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
   bool exhausted() const { return position_ >= size_; }
   size_t position() const { return position_; }
   bool cutShort() const { return cutShort_; }
   uint8_t u8() { return static_cast<uint8_t>(little(1)); }
   uint16_t u16() { return static_cast<uint16_t>(little(2)); }
   uint32_t u32() { return static_cast<uint32_t>(little(4)); }
   uint64_t u64() { return little(8); }
   std::vector<uint8_t> raw()
   {
      const uint8_t size = u8();
      std::vector<uint8_t> bytes;
      for (uint8_t i = 0; i < size; ++i)
      {
         bytes.push_back(u8());
      }
      return bytes;
   }

private:
   uint64_t little(int size)
   {
      uint64_t value = 0;
      for (int i = 0; i < size; ++i)
      {
         if (position_ < size_)
         {
            value |= static_cast<uint64_t>(data_[position_++]) << (8 * i);
         }
         else
         {
            cutShort_ = true;
         }
      }
      return value;
   }

   const uint8_t* data_;
   size_t size_;
   size_t position_ = 0;
   bool cutShort_ = false;
};

}  // namespace qvfuzz
