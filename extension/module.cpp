// Entry points called by the daemon for its line "dlmod vlxext PATH".
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "common/vlxconf.h"
#include "extension/early.h"
#include "extension/families.h"
#include "extension/peers.h"
#include "extension/settings.h"
#include "extension/socket.h"
#include "extension/subtrees.h"
#include "extension/ticker.h"

namespace {

// A Peer Manager that is already running registers again when called at its
// port: the base port plus the first group of its build family's list.
void call_for_registrations(uint32_t base) {
    for (const ext::family_info *f : ext::families)
        if (uint16_t port = ext::family_port(*f, base)) ext::send_datagram(port, ext::encode_reregister());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void init_vlxext(void) {
    ext::register_setting_tokens();
    uint32_t base = read_socket_base();
    if (!ext::open_socket(base)) return;
    ext::accept_registrations_above(base);
    ext::start_early_sends();
    call_for_registrations(base);
}

extern "C" __attribute__((visibility("default"))) void deinit_vlxext(void) {
    ext::stop_early_sends();
    ext::stop_ticking();
    ext::close_socket();
    ext::drop_peers();
    ext::remove_all_groups();
    ext::unregister_setting_tokens();
}
