// A session's event channel to user mode: fixed-size 48-byte messages over a kernel socket.
//
// Message layout: {u64 user value, u32 payload size (0..32), 32 bytes payload zero-padded,
// u32 0}; type 1 for a notification, 2 for the closing message (size 0, no payload).
// The notifier holds no lock: its owner serialises the calls.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvoxm/socket.h>

namespace nQVBRAL000
{

// Parameters of ioctl 0x4010FF00: the user value echoed in every message and the socket port
// the messages go to.
struct tIONotifierParams
{
   uint64_t userValue;
   uint32_t socketPort;
};

class tIONotifier
{
public:
   static constexpr uint32_t kMessageSize = 48;
   static constexpr uint32_t kMaxPayloadSize = 32;
   static constexpr uint32_t kMessageTypeNotification = 1;
   static constexpr uint32_t kMessageTypeClose = 2;

   // Closed: all fields zero.
   tIONotifier() : _userValue(0), _socketBuffer(NULL), _socketPort(0) {}

   // Asserts that it is closed, then creates the socket buffer kept for the closing message
   // (kStatusMemoryFull when it cannot) and stores the parameters.
   virtual void open(const tIONotifierParams& params, nQVBRALS100::tStatus& status);
   // When open: sends the closing message and forgets buffer and port. Reports nothing.
   virtual void close();
   // Asserts that the notifier is closed: the owner closes first.
   virtual ~tIONotifier();
   // Sends one message with up to 32 payload bytes (more: kStatusInvalidParameter, nothing sent).
   virtual void notify(const void* payload, uint32_t size, nQVBRALS100::tStatus& status);

   bool isOpen() const { return _socketBuffer != NULL; }
   uint64_t getUserValue() const { return _userValue; }
   uint32_t getSocketPort() const { return _socketPort; }

private:
   uint64_t _userValue;
   nQVOXM_tSocketBuffer _socketBuffer;
   uint32_t _socketPort;

   tIONotifier(const tIONotifier&) = delete;
   tIONotifier& operator=(const tIONotifier&) = delete;
};

}  // namespace nQVBRAL000
