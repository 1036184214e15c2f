// What a driver registered with the stand-in kernel layer (qvoxm/driver.h), and the messages
// it sent through kernel socket buffers (qvoxm/socket.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qvoxm/driver.h>

namespace qvsim
{

// Registered driver records.
std::vector<const nQVOXM_tDriver*> registeredDrivers();

struct RegisteredInterface
{
   nQVOXM_tInterfaceHandle handle;
   void* deviceHandle;
   std::string name;
   uint32_t index;
   void* object;
   uint32_t addNotifications;  // nQVOXM240_notifyUserspaceAddEvent calls
};
// Interfaces of one device (every device when deviceHandle is null), in registration order.
std::vector<RegisteredInterface> registeredInterfaces(void* deviceHandle = nullptr);

struct RegisteredProperty
{
   nQVOXM_tPropertyHandle handle;
   uint32_t scope;
   void* owner;
   std::string name;
   std::vector<uint8_t> value;

   uint32_t asU32() const;  // first four bytes, little-endian (0 when shorter)
   uint64_t asU64() const;
   std::string asText() const;  // up to the first NUL
};
// Properties of one owner (a kernel device handle or an interface handle), in registration
// order.
std::vector<RegisteredProperty> registeredProperties(void* owner);
std::optional<RegisteredProperty> findProperty(void* owner, const std::string& name);

// Messages sent with nQVOXM250_kernelSocketSend.
struct SocketMessage
{
   uint32_t port;
   uint32_t type;
   std::vector<uint8_t> bytes;
};
std::vector<SocketMessage> socketMessages(uint32_t port);
// Waits (real time) until the port has received at least `count` messages.
bool waitForSocketMessages(uint32_t port, size_t count, int timeoutMs = 5000);
void clearSocketMessages();

}  // namespace qvsim
