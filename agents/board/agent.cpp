// The board agent's hooks of the agent main loop: start-up with its
// options, the board node and the first objects; the stop. The poll is in
// poll.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agents/board/comfunc.h"
#include "agents/board/common.h"
#include "agents/board/misc.h"
#include "agents/board/nic.h"
#include "agents/board/snmppass.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/agentcli.h"
#include "common/agentgroup.h"
#include "common/agentopts.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/obj.h"
#include "platform/platform.h"
#include "rqb.h"

queue_t obj_list = nullptr;

namespace {

constexpr int MAX_POLL_PERIOD = 60;
constexpr int OPEN_ATTEMPTS = 5;
constexpr unsigned OPEN_RETRY_SECONDS = 5;
constexpr unsigned OPEN_FAILED_SECONDS = 30;

// -p: a period above a minute polls every minute.
int take_poll(const char *arg) {
    const int n = leading_int(arg);
    if (n < 0) {
        log_printf(stderr, "%s: Invalid polling rate  (PEER3002)\n", prog_name);
        log_tagged(stderr, "init_agent : poll time %d\n", n);
        return -1;
    }
    set_poll_period(n > MAX_POLL_PERIOD ? MAX_POLL_PERIOD : n);
    return 0;
}

// -d: the debug switch; any text but OK and NOT_OK leaves it off.
int take_debug(const char *arg) {
    const int s = state_word(arg);
    if (s != 0 && s != -1) log_tagged(stderr, "Invalid Debug Flag Setting\n");
    crqb().debug = s == 0;
    return 0;
}

// -i is accepted and changes nothing.
int take_ignore(const char *) { return 0; }

constexpr agent_option own_options[] = {{'p', true, take_poll}, {'d', true, take_debug}, {'i', false, take_ignore}};
constexpr const char *own_usage[] = {
    "  -d arg : Configure debug:\n",
    "             OK     - enable debug\n",
    "             NOT_OK - disable debug\n",
};
const agent_cmdline cmdline = {
    .own_usage = own_usage,
    .own = own_options,
    .needs_option = true,
};

// The board node, opened for reading and writing: 0, or -1 after the last
// of its attempts failed.
int open_board() {
    for (int attempt = 1; attempt <= OPEN_ATTEMPTS; ++attempt) {
        crqb().node.reset(plat_open(RQB_NODE, O_RDWR));
        if (crqb().node.valid()) return 0;
        if (attempt < OPEN_ATTEMPTS) plat_sleep(OPEN_RETRY_SECONDS);
    }
    switch (errno) {
    case EPERM: log_tagged(stderr, "Permission denied. Agent execution should be done from root.\n"); break;
    case ENOENT:
    case EIO:
    case ENODEV:
        log_tagged(stderr, "Open failed as initialisation of theVarnel Quorell Board failed. Please check "
                           "Varnel Quorell Board configuration. \n");
        break;
    default:
        log_tagged(stderr, "Unable to open Varnel Quorell Board.Please check the Varnel Quorell Board "
                           "configuration \n");
    }
    plat_sleep(OPEN_FAILED_SECONDS);
    return -1;
}

}  // namespace

int init_agent(int argc, char **argv) {
    log_set_tag(BOARD_LOG_TAG);
    if (check_package_version("rdqcrqd", "7", "32", 0) != 1) return -1;
    if (agent_has_options(cmdline, argc) != 0) return -1;
    set_poll_period(1);
    ignore_stop = 0;
    if (agent_read_options(cmdline, argc, argv) != 0) return -1;

    delete_obj(&obj_list, nullptr, 0);
    crqb_group().create();

    if (open_board() != 0) return -1;
    const int smif = set_smif(0);
    if (smif != RQB_DONE) {
        log_tagged(stderr, "SMIF set SMIF_bit/SNMP_bit failed \n");
        if (smif == RQB_NO_CLASS) return -1;
    }
    if (set_smif_time() != RQB_DONE) log_tagged(stderr, "SMIF set time failed \n");
    if (!do_misc()) {
        log_tagged(stderr, "do_misc() routine failed \n");
        return -1;
    }
    if (!do_common()) {
        log_tagged(stderr, "do_common() routine failed \n");
        return -1;
    }
    if (crqb().rqb_class == 1 && do_niccfg() == 0) {
        log_tagged(stderr, "do_niccfg() routine failed \n");
        return -1;
    }
    if (get_data() != 0) return -1;
    start_pass_through(crqb().node);
    return 0;
}

// Also runs after a refused start: it then undoes only what the start did,
// so that a start refused for its options leaves the files of a running
// agent alone, and a board never opened gets no call.
int agent_stop() {
    alarm(0);
    if (crqb().debug) log_printf(stderr, "mgmtboardd Agent is brought down \n");
    delete_obj(&obj_list, nullptr, 0);
    crqb_group().remove(true);
    if (crqb().node.valid()) plat_ioctl(crqb().node.get(), RQB_RELEASE, 0);
    reset_board_state();
    return 0;
}
