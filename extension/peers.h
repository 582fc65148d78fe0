// The Peer Managers known to the module, by port, and what they send.
#pragma once

#include <cstdint>

#include "extension/peer_link.h"

namespace ext {

// Queues a request to the Peer Manager at `port` (see PeerLink::submit).
void submit(uint16_t port, Request req, PeerLink::Clock::duration wait, PeerLink::Done done);

// Registrations are taken only from the families' ports above `base`.
void accept_registrations_above(uint32_t base);

// A datagram from the Peer Manager whose socket is at `from_port`.
void on_registration(const Registration &reg, uint16_t from_port);
void on_unregistration(uint32_t group, uint16_t from_port);
void on_reply(const Reply &reply, uint16_t from_port);

// Ends overdue requests; true while any request is waiting.
bool tick_peers();

// Ends every request unanswered and forgets every Peer Manager.
void drop_peers();

}  // namespace ext
