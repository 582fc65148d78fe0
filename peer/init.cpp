// Start-up of the Peer Manager: its settings, the trap-mail commands, the
// queue, the signals and the working directory.
#include "peer/init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/log.h"
#include "common/paths.h"
#include "common/vipclib.h"
#include "common/vlxconf.h"
#include "family.h"
#include "peer/lifecycle.h"
#include "peer/mib/mibdefs.h"
#include "peer/traps/snmpclient.h"
#include "peer/traps/trapemail.h"

int do_init() {
    umask(0);
    // Without the privilege the priority stays as inherited.
    [[maybe_unused]] int priority = nice(-20);
    read_agents_config(vlx_path(VLX_CONF_FILE).c_str());
    peer_mbox = ipc_create();
    if (peer_mbox < 0) {
        log_printf(stderr, "%s: Can't init Varnel IPC  (PEER3007)\n", PEER_PROG_NAME);
        return -1;
    }
    if constexpr (!FAMILY_IS_SERVER)
        log_printf(stderr, "%s: peer_mbox %ld created successfully.\n", PEER_PROG_NAME, static_cast<long>(peer_mbox));
    if (set_signals() != 0) return -1;
    if constexpr (!FAMILY_IS_SERVER) log_printf(stderr, "%s: set_signals successful.\n", PEER_PROG_NAME);
    // Object names resolve against the registry root; a failure is not looked at.
    [[maybe_unused]] int in_root = chdir(registry_root().c_str());
    log_printf(stderr, "Started %s\n", PEER_SERVICE_WORDS);
    return 0;
}

int peer_init(int argc, char **argv) {
    init_snmp_appname(PEER_MBOX_NAME);
    if (agentlog_init(argv[0]) != 0) {
        log_printf(stderr, "%s: agentlog_init call failed!\n", argv[0]);
        return -1;
    }
    if (get_mib_defs() != 0) log_printf(stderr, "get_mib_defs call failed.\n");
    if (do_init() != 0) {
        log_printf(stderr, "%s: do_init call failed!\n", argv[0]);
        return -1;
    }
    return 0;
}
