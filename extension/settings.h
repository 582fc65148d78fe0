// The module's answer times and reply wait, from snmpd's configuration. (The base port is
// read_socket_base() of common/vlxconf.h, the reader the Peer Managers use.)
#pragma once

#include <chrono>
#include <cstdint>

namespace ext {

struct module_settings {
    // How long a GET, GETNEXT or discard request may wait to be sent, and
    // once sent, for its answer ("vlxExtRequestTimeout" seconds).
    std::chrono::milliseconds request_wait{5000};
    // The same for a SET; the Peer Manager waits on the owning agent for each
    // of the two phases ("vlxExtSetTimeout" seconds).
    std::chrono::milliseconds set_wait{25000};
    // How long the handler itself waits for the reply to a GET or GETNEXT sent
    // to an idle Peer Manager before it leaves the request delegated
    // ("vlxExtReplyPoll" microseconds; 0: never). Waiting in the handler saves
    // the daemon a sleep and a wake-up per request, at the price of holding
    // it for at most this long.
    std::chrono::microseconds reply_poll{100};
};

// The largest "vlxExtReplyPoll" accepted: the daemon must stay responsive.
constexpr std::chrono::microseconds MAX_REPLY_POLL{10000};

module_settings &settings();

// Registers and unregisters the snmpd.conf tokens of the settings above.
void register_setting_tokens();
void unregister_setting_tokens();

}  // namespace ext
