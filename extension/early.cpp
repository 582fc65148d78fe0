#include "extension/early.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>

#include <exception>

#include "extension/peers.h"
#include "extension/request.h"
#include "extension/settings.h"
#include "extension/subtrees.h"

namespace ext {

namespace {

// The request the handler would send for the PDU's one varbind, if any:
// the same kind, OID and tag (the transaction), so that it claims this one.
void send_for(const netsnmp_pdu &pdu) {
    const netsnmp_variable_list *vb = pdu.variables;
    // Several varbinds reach the handler in an order of the daemon's own;
    // an OID too long for a datagram never leaves it.
    if (!vb || vb->next_variable || vb->name_length > MAX_OID) return;
    const subtree_group *g = served_group_of(*vb);
    if (!g) return;
    const uint64_t tag = static_cast<uint32_t>(pdu.transid);
    const oid_vec name(vb->name, vb->name + vb->name_length);
    switch (pdu.command) {
    case SNMP_MSG_GET:
        send_early(g->port, get_request(name), tag, settings().request_wait);
        break;
    case SNMP_MSG_GETBULK:
        // Non-repeaters in errstat, repetitions in errindex: with neither,
        // the varbind is not asked for at all.
        if (pdu.errstat <= 0 && pdu.errindex <= 0) break;
        [[fallthrough]];
    case SNMP_MSG_GETNEXT:
        send_early(g->port, getnext_request(name, g->root), tag, settings().request_wait);
        break;
    default:  // a SET goes through its phases in the handler alone
        break;
    }
}

// Called at the daemon's first access check of each request, after the
// access control's own callback: a request it refused is left alone.
int at_access_check(int, int, void *server_arg, void *) {
    try {
        const auto *view = static_cast<const view_parameters *>(server_arg);
        // Sent early only to be waited for: without the reply wait, the
        // handler's path is left as it is.
        if (view && view->pdu && view->errorcode == 0 && settings().reply_poll.count() > 0) send_for(*view->pdu);
    } catch (const std::exception &e) {  // no exception may unwind into the daemon
        snmp_log(LOG_ERR, "vlxext: %s\n", e.what());
    }
    return SNMPERR_SUCCESS;  // the access decision is never changed here
}

}  // namespace

void start_early_sends() {
    netsnmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK_INITIAL, at_access_check, nullptr,
                              NETSNMP_CALLBACK_LOWEST_PRIORITY);
}

void stop_early_sends() {
    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK_INITIAL, at_access_check, nullptr, 1);
}

}  // namespace ext
