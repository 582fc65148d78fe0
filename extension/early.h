// Requests sent as the daemon takes a manager's request in, before its
// handler is called.
#pragma once

namespace ext {

// From now on, a lone GET, GETNEXT or GETBULK varbind in a served subtree
// goes to its Peer Manager as soon as the daemon has checked the request's
// access: the Peer Manager serves it while the daemon finds the handler,
// which then takes it over (peer_link::claim) rather than sending its own.
void start_early_sends();
void stop_early_sends();

}  // namespace ext
