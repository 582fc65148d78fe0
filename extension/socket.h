// The module's UDP socket on 127.0.0.1 at the base port.
#pragma once

#include <cstdint>

#include "extension/wire.h"

namespace ext {

// Binds the socket and hands every datagram from 127.0.0.1 to the Peer
// Manager table. False when the port cannot be bound.
bool open_socket(uint32_t base);
void close_socket();

// Sends one datagram to 127.0.0.1 at `port`.
bool send_datagram(uint16_t port, const Bytes &datagram);

}  // namespace ext
