/*
 * Turns an agent's trap message into SNMPv1 traps. do_snmp_trap first checks the message's item
 * count, then lets the find_ functions fill `kept`, and for each sink has build_trap_pdu make a
 * PDU, which it sends over a session opened just for that sink. `kept` outlives the call, so a
 * value once found is not looked for again until snmp_trap_forget. The system name is the one
 * value a trap cannot go without; the flags fall back to 0.
 */
#include "peer/traps/snmptrap.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/obj.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/shell.h"
#include "common/vrnoid.h"
#include "family.h"
#include "mailpayload.h"
#include "peer/mib/mibdefs.h"
#include "peer/traps/boardtrap.h"
#include "peer/traps/snmpclient.h"
#include "peer/traps/snmpconf.h"
#include "peer/traps/trapvars.h"

namespace {

constexpr const char *LOCAL_DAEMON = "127.0.0.1";
constexpr const char *SYSNAME_INSTANCE = "1.3.6.1.2.1.1.5.0";
constexpr const char *TRAP_FLAGS_INSTANCE = "1.3.6.1.4.1.32473.11.2.11.1.0";
// The trap's variables carry these identifiers without the final .0 that the queries above need to
// name the instance.
const oid SYSNAME_VAR[] = {1, 3, 6, 1, 2, 1, 1, 5};
const oid TRAP_FLAGS_VAR[] = {1, 3, 6, 1, 4, 1, VARNEL_ENTERPRISE, 11, 2, 11, 1};
const oid ENTERPRISE[] = {1, 3, 6, 1, 4, 1, VARNEL_ENTERPRISE};
constexpr size_t SYSNAME_MAX = 127;
// The local daemon answers on loopback at once or not at all; the library's
// own time-out and retries (1 s, 5) would hold the trap, and the mail loop
// behind it, about 12 seconds when nothing listens.
constexpr long LOCAL_TIMEOUT_US = 500000;
constexpr int LOCAL_RETRIES = 0;

// Set by the Peer Manager: true once its shutdown is due, and no local
// query may start any more.
bool (*queries_stopped)() = nullptr;

// Opens the local session unless the shutdown is due. 0 open.
int open_local() {
    // The null test covers the time before a stop function is set. A refusal looks like a failed
    // open, so the callers go on with their fallbacks instead of waiting.
    if (queries_stopped && queries_stopped()) return -1;
    return init_snmp_connection(LOCAL_DAEMON, LOCAL_TIMEOUT_US, LOCAL_RETRIES);
}

struct trap_sink {
    std::string host;
    // Keeps "no community given" apart from an empty one: only the former falls back to the common
    // trap community.
    bool has_community;
    std::string community;
};

// What the trap sender found; each is looked for again while it is missing.
struct kept_conf {
    std::string sysname;
    // A flag of its own, because 0 is a valid value of the trap flags.
    bool have_flags = false;
    long flags = 0;
    bool have_community = false;
    std::string community;
    std::vector<trap_sink> sinks;
    bool sinks_warned = false;
};
kept_conf kept;

// Tries the local daemon, then uname, then the hostname command, each only while the name is still
// empty. A name from a fallback is kept like the daemon's own, so the daemon is not asked again
// afterwards.
bool find_sysname() {
    if (!kept.sysname.empty()) return true;
    char name[SYSNAME_MAX + 1] = {};
    if (open_local() == 0) {
        // One byte less than the buffer holds, so the NUL written at name[n] fits even after a
        // name of 127 bytes. A failed get empties the buffer, which lets the fallbacks run.
        size_t n = SYSNAME_MAX;
        int err = 0;
        if (snmp_get_string(SYSNAME_INSTANCE, name, &n, &err) == SNMP_GET_OK) name[n] = '\0';
        else name[0] = '\0';
        close_snmp_connection();
    }
    struct utsname u;
    if (!name[0] && uname(&u) == 0) std::snprintf(name, sizeof name, "%s", u.nodename);
    // The sed call cuts at the first dot, so "node7.lab" gives "node7"; the newline that ends the
    // output is then cut too.
    if (!name[0] && run_command("hostname | sed 's/\\..*$//'", name, sizeof name) == 0)
        name[std::strcspn(name, "\n")] = '\0';
    if (!name[0]) {
        log_printf(stderr, "do_snmp_trap: cannot find sysName.0!\n");
        return false;
    }
    kept.sysname = name;
    return true;
}

void find_trap_flags() {
    // Without an answer have_flags stays false: this trap goes out with flags 0, and the next one
    // asks again.
    if (kept.have_flags || open_local() != 0) return;
    long v = 0;
    int err = 0;
    if (snmp_get_int(TRAP_FLAGS_INSTANCE, &v, &err) == SNMP_GET_OK) {
        kept.flags = v;
        kept.have_flags = true;
    }
    close_snmp_connection();
}

void find_trap_community() {
    if (kept.have_community) return;
    char *c = get_trap_community();
    if (!c) return;
    // The string is copied, so the malloc'ed one can be freed here.
    kept.community = c;
    kept.have_community = true;
    std::free(c);
}

void find_trap_sinks() {
    // An empty list counts as not found, so the configuration is asked again at the next trap.
    if (!kept.sinks.empty()) return;
    char **hosts = nullptr, **communities = nullptr;
    const int n = get_trap_sinks(&hosts, &communities);
    for (int i = 0; i < n; ++i) {
        // Both strings are copied into the sink before their originals are freed. A null community
        // becomes "" with has_community false, since a std::string cannot be made from null.
        kept.sinks.push_back({hosts[i], communities[i] != nullptr, communities[i] ? communities[i] : ""});
        std::free(hosts[i]);
        std::free(communities[i]);
    }
    std::free(hosts);
    std::free(communities);
}

// The carrier object's name as the message holds it, NUL-terminated.
std::string carrier_name(const trap_msg *trap) {
    // The length is bounded because a name that fills the whole field has no NUL behind it.
    return std::string(trap->obj_name, strnlen(trap->obj_name, OBJ_NAME_LEN));
}

// A name from an agent's message reaches only files under the registry root.
mib_obj *read_carrier(const std::string &name) {
    if (!inside_registry(name.c_str())) return nullptr;
    // A refused name and an unreadable object both give null, which build_trap_pdu reports as not
    // found; otherwise the caller frees the object.
    return read_obj((registry_root() + "/" + name).c_str());
}

// Adds the variable of item `pos` of `obj`. 0 added or left out (logged),
// -1 the trap cannot be sent.
int add_item_variable(netsnmp_pdu *pdu, const mib_obj *obj, int pos, int trap_id) {
    // The position comes from the message, while the object is read only now, so the two need not
    // agree. With 5 items, 0 to 4 pass; -1 is caught before the cast would make it a huge number.
    // Such an item is left out and the trap still goes.
    if (pos < 0 || uint32_t(pos) >= obj->item_count) {
        log_printf(stderr, "do_snmp_trap: item index %d is not in object %s, trap id = %d\n", pos, obj->name,
                   trap_id);
        return 0;
    }
    const mib_item *item = obj_items(obj) + pos;
    const std::string name(item->name, strnlen(item->name, ITEM_NAME_LEN));
    char *dotted = mib_name_to_oid(name.c_str());
    if (!dotted) {
        log_printf(stderr, "do_snmp_trap: MIB %s NOT FOUND!\n", name.c_str());
        return -1;
    }
    vrn_oid *o = vrn_make_oid_from_dot(dotted);
    if (!o) {
        log_printf(stderr, "do_snmp_trap: vrn_make_oid_from_dot on %s failed!\n", dotted);
        std::free(dotted);
        return -1;
    }
    std::free(dotted);
    oid var[TRAP_VAR_MAX_SUBIDS];
    // `var` has room for 30 sub-identifiers; a longer identifier is cut to its first 30.
    const int len = o->len < TRAP_VAR_MAX_SUBIDS ? o->len : TRAP_VAR_MAX_SUBIDS;
    for (int i = 0; i < len; ++i) var[i] = o->ids[i];
    vrn_free_oid(o);

    trap_value v{};
    const int r = item_trap_value(item, &v);
    // No text was allocated for an unknown type, so there is nothing to free; the remaining items
    // are still added.
    if (r == TRAP_VALUE_UNKNOWN_TYPE) {
        log_printf(stderr, "do_snmp_trap: info->type(%d) is not recognized, trap id = %d\n", item->type, trap_id);
        return 0;
    }
    if (r == TRAP_VALUE_NO_MEMORY) {
        if (item->type == RAW) log_printf(stderr, "do_snmp_trap: malloc call failed in processing RAW_TYPE MIB.\n");
        return -1;
    }
    // The library parses the text by its type letter and stores its own copy in the PDU, so the
    // text is freed whether or not the call succeeded.
    const int added = snmp_add_var(pdu, var, size_t(len), v.type, v.text);
    std::free(v.text);
    if (added == 0) return 0;
    switch (item->type) {
    case UNSIGNED:
    case SIGNED: log_printf(stderr, "do_snmp_trap: snmp_add_var call failed on (UN)SIGNED_TYPE MIB.\n"); break;
    case STRING: log_printf(stderr, "do_snmp_trap: snmp_add_var call failed on STRING_TYPE MIB.\n"); break;
    case OID: log_printf(stderr, "do_snmp_trap: snmp_add_var call failed on OID_TYPE MIB.\n"); break;
    default: break;
    }
    return -1;
}

// The trap PDU for one sink, its items read from the carrier's file now;
// null (logged) when it cannot be built.
netsnmp_pdu *build_trap_pdu(const trap_msg *trap) {
    // The library reads an OBJECT IDENTIFIER value only once it is initialised.
    init_snmp(PEER_MBOX_NAME);
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    if (!pdu) {
        log_printf(stderr, "do_snmp_trap: snmp_pdu_create call returns NULL.\n");
        return nullptr;
    }
    // Must be a heap copy: the library frees the enterprise together with the PDU, which a static
    // array would not survive.
    pdu->enterprise = snmp_duplicate_objid(ENTERPRISE, OID_LENGTH(ENTERPRISE));
    pdu->enterprise_length = OID_LENGTH(ENTERPRISE);
    const in_addr_t me = get_myaddr();
    // An SNMPv1 trap holds the sender's IPv4 address as four bytes in network order, the order
    // `me` already has.
    std::memcpy(pdu->agent_addr, &me, sizeof pdu->agent_addr);
    pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
    // With the enterprise-specific type set above, this number is what tells a receiver which trap
    // it got.
    pdu->specific_type = trap->trap_id;
    pdu->time = get_uptime();

    // The name and the flags go in ahead of the item variables, so receivers find them at the same
    // two places in each trap.
    if (snmp_add_var(pdu, SYSNAME_VAR, OID_LENGTH(SYSNAME_VAR), 's', kept.sysname.c_str()) != 0) {
        log_printf(stderr, "do_snmp_trap: snmp_add_var call failed on sysName.\n");
        snmp_free_pdu(pdu);
        return nullptr;
    }
    // An SNMP INTEGER has 32 bits, so a wider long is narrowed first: 4294967295 is sent as -1.
    const std::string flags = std::to_string(int32_t(kept.have_flags ? kept.flags : 0));
    if (snmp_add_var(pdu, TRAP_FLAGS_VAR, OID_LENGTH(TRAP_FLAGS_VAR), 'i', flags.c_str()) != 0) {
        log_printf(stderr, "do_snmp_trap: snmp_add_var call failed on vrnHoTrapFlags.\n");
        snmp_free_pdu(pdu);
        return nullptr;
    }
    // A trap without items is complete with these two variables, and the carrier's file is not
    // read.
    if (trap->var_count <= 0) return pdu;

    const std::string name = carrier_name(trap);
    mib_obj *obj = read_carrier(name);
    if (!obj) {
        log_printf(stderr, "do_snmp_trap: object: %s NOT FOUND!\n", name.c_str());
        snmp_free_pdu(pdu);
        return nullptr;
    }
    const int32_t *items = trap_items(trap);
    for (int i = 0; i < trap->var_count; ++i) {
        // One item that cannot be added discards the whole PDU rather than sending a partial trap;
        // an item left out gives 0 and does not stop the loop.
        if (add_item_variable(pdu, obj, items[i], trap->trap_id) != 0) {
            std::free(obj);
            snmp_free_pdu(pdu);
            return nullptr;
        }
    }
    std::free(obj);
    return pdu;
}

}  // namespace

int trap_session_callback(int, snmp_session *, int, snmp_pdu *, void *) { return 1; }

snmp_session *snmp_open_trap_session(const char *host, const char *community) {
    init_snmp(PEER_MBOX_NAME);
    netsnmp_session s;
    // Fills in the library's defaults, so it has to come before the fields set below. The library
    // copies the session when it is added, which is why a local one and the caller's strings will
    // do.
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_1;
    s.peername = const_cast<char *>(host);
    s.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    s.community_len = std::strlen(community);
    s.callback = trap_session_callback;
    // The library's trap transport: a host without a port gets port 162.
    netsnmp_transport *t = netsnmp_transport_open_client("snmptrap", host);
    snmp_session *ss = t ? snmp_add(&s, t, nullptr, nullptr) : nullptr;
    if (!ss) log_printf(stderr, "snmp_open_trap_session: snmp_open() call failed\n");
    return ss;
}

int do_snmp_trap(const trap_msg *trap, int count) {
    // Items the received bytes can hold, at 4 bytes each: 10 bytes after the fixed part give 2, so
    // a message claiming 3 is refused before trap_items is read past its end.
    const int listed = (count - MAIL_HDR_SIZE - PAYLOAD_FIXED_SIZE) / 4;
    if (trap->var_count > 0 && trap->var_count > listed) {
        log_printf(stderr, "do_snmp_trap: trap id %d lists %d items in a message of %d bytes\n", trap->trap_id,
                   trap->var_count, count);
        return -1;
    }
    if (!find_sysname()) return -1;
    find_trap_flags();
    find_trap_community();
    find_trap_sinks();
    // No sink is not a failure, but the board gets no packet either, as that is sent from the loop
    // below. The warning is logged once, not at each trap.
    if (kept.sinks.empty()) {
        if (!kept.sinks_warned) log_printf(stderr, "No trap destination (host) is defined in snmpd.conf\n");
        kept.sinks_warned = true;
        return 0;
    }
    for (size_t i = 0; i < kept.sinks.size(); ++i) {
        const trap_sink &sink = kept.sinks[i];
        // Each sink needs a PDU of its own, because a successful snmp_send frees the one it was
        // given.
        netsnmp_pdu *pdu = build_trap_pdu(trap);
        if (!pdu) return -1;
        const std::string &community = sink.has_community ? sink.community : kept.community;
        snmp_session *session = snmp_open_trap_session(sink.host.c_str(), community.c_str());
        if (!session) {
            log_printf(stderr, "do_snmp_trap: snmp_open_trap_session() call failed.\n");
            snmp_free_pdu(pdu);
            return -1;
        }
        // Has to come before snmp_send, after which the PDU may be gone. The board therefore gets
        // its packet even when sending to the first sink then fails.
        if (i == 0) send_board_trap(trap->trap_id, pdu);
        // On 0 the library leaves the PDU to the caller, so it is freed here and only here.
        if (snmp_send(session, pdu) == 0) {
            log_printf(stderr, "do_snmp_trap: snmp_send() call failed.\n");
            snmp_free_pdu(pdu);
            snmp_close(session);
            return -1;
        }
        snmp_close(session);
    }
    return 0;
}

void snmp_trap_stop_queries_when(bool (*stopped)()) { queries_stopped = stopped; }

void snmp_trap_forget() {
    // Also clears the warning flag; the stop function set by the Peer Manager stays.
    kept = kept_conf{};
    board_trap_forget();
    snmp_config_forget();
}
