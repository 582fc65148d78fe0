// The Peer Managers known to the module, by port, and what they send.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "extension/peer_link.h"

namespace ext {

// Queues a request to the Peer Manager at `port` (see peer_link::submit).
void submit(uint16_t port, peer_request req, peer_link::clock_type::duration wait, peer_link::done_fn done);

// The next repetition of a GETBULK sent ahead to the Peer Manager at `port`,
// and its claim by the handler (see peer_link::prefetch and claim).
void prefetch(uint16_t port, peer_request req, uint64_t tag, peer_link::clock_type::duration wait);
bool claim(uint16_t port, const peer_request &req, uint64_t tag, peer_link::done_fn done,
           peer_link::ahead_kind *kind = nullptr);
// A lone GET or GETNEXT sent as the daemon takes its request in, before the
// handler asks for it (see peer_link::may_send_early); the handler claims it.
void send_early(uint16_t port, peer_request req, uint64_t tag, peer_link::clock_type::duration wait);

// Whether the handler may wait for the reply to a request it submits now to
// the Peer Manager at `port` (see peer_link::take_poll_turn).
bool may_wait(uint16_t port);
// Waits at most `bound`, without sleeping, until `ended` holds for a request
// submitted after may_wait(); true when it did.
bool wait_in_handler(uint16_t port, const std::function<bool()> &ended, std::chrono::microseconds bound);

// Registrations are taken only from the families' ports above `base`.
void accept_registrations_above(uint32_t base);

// A datagram from the Peer Manager whose socket is at `from_port`.
void on_registration(const peer_registration &reg, uint16_t from_port);
void on_unregistration(uint32_t group, uint16_t from_port);
void on_reply(const peer_reply &reply, uint16_t from_port);

// Ends overdue requests; true while any request is waiting.
bool tick_peers();

// Ends every request unanswered and forgets every Peer Manager.
void drop_peers();

}  // namespace ext
