// The module's UDP socket on 127.0.0.1 at the base port.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "extension/wire.h"

namespace ext {

// Binds the socket and hands every datagram from 127.0.0.1 to the Peer
// Manager table. False when the port cannot be bound.
bool open_socket(uint32_t base);
void close_socket();

// Reads the socket without sleeping, handing on the replies of the Peer
// Manager at `port`, until `done` holds (DONE) or `until` passes (TIME_UP).
// A look at the socket that comes back late (the daemon was kept off the
// CPU) sets `off_cpu` and ends the wait after one more look.
// It stops early (OTHER_FIRST) at anything else, holding that datagram
// for the daemon's own turn (take_held_datagrams): a registration must not
// be handled from within a request's handler, and other peers' replies
// wait their turn. While one is held, a wait stops at once.
enum class await_end { DONE, TIME_UP, OTHER_FIRST };
await_end await_replies(uint16_t port, const std::function<bool()> &done, std::chrono::steady_clock::time_point until,
                      bool *off_cpu);

// Handles the datagrams waits held, in the order they came; called from the
// daemon's turn (an alarm, the socket's reading, the ticker), never from a
// handler.
void take_held_datagrams();

// Sends one datagram to 127.0.0.1 at `port`.
bool send_datagram(uint16_t port, const byte_vec &datagram);

}  // namespace ext
