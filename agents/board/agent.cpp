// The board agent's hooks of the agent main loop: start-up with its
// options, the board node and the first objects; the poll; the stop.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agents/board/board.h"
#include "agents/board/comfunc.h"
#include "agents/board/common.h"
#include "agents/board/ctlr.h"
#include "agents/board/misc.h"
#include "agents/board/poll.h"
#include "common/agent.h"
#include "common/agentopts.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/paths.h"
#include "common/registry.h"
#include "platform/platform.h"
#include "rqb.h"

queue_t obj_list = nullptr;

namespace {

constexpr int MAX_POLL_PERIOD = 60;
constexpr int OPEN_ATTEMPTS = 5;
constexpr unsigned OPEN_RETRY_SECONDS = 5;
constexpr unsigned OPEN_FAILED_SECONDS = 30;

bool group_made = false;  // this process made the group directory

void usage(const char *name) {
    static const char *const lines[] = {
        "  -p arg : Poll frequency (in seconds)\n", "  -i     : Ignore SMUX Peer stop message\n",
        "  -s arg : Configure MIB item 'sets':\n",  "             OK     - enable sets\n",
        "             NOT_OK - disable sets\n",     "  -t arg : Configure traps:\n",
        "             OK     - enable traps\n",     "             NOT_OK - disable traps\n",
        "  -d arg : Configure debug:\n",            "             OK     - enable debug\n",
        "             NOT_OK - disable debug\n",
    };
    log_printf(stderr, "USAGE %s: \n", name);
    for (const char *l : lines) log_printf(stderr, "%s", l);
}

// 0 when every option was taken; -1 when the start is refused.
int read_options(int argc, char **argv) {
    opterr = 0;  // the unknown option has a line of its own
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "hp:s:t:d:i")) != -1) {
        if (c == 'p') {
            const int n = leading_int(optarg);
            if (n < 0) {
                log_printf(stderr, "%s: Invalid polling rate  (PEER3002)\n", prog_name);
                log_printf(stderr, "mgmtboardd : init_agent : poll time %d\n", n);
                return -1;
            }
            set_poll_period(n > MAX_POLL_PERIOD ? MAX_POLL_PERIOD : n);
            continue;
        }
        if (c == 'i') continue;  // accepted; the agent ends at the Peer Manager's stop all the same
        if (c == 'd') {
            const int s = state_word(optarg);
            if (s != 0 && s != -1) log_printf(stderr, "mgmtboardd : Invalid Debug Flag Setting\n");
            crqb_debug = s == 0;
            continue;
        }
        const agent_opt_result r = agent_common_option(c, optarg);
        if (r == AGENT_OPT_DONE) continue;
        if (r == AGENT_OPT_USAGE) {
            usage(prog_name);
            return -1;
        }
        if (r != AGENT_OPT_OTHER) {
            log_option_refusal(r, optarg);
            return -1;
        }
        log_printf(stderr, "%s: Unknown command line option: %c  (PEER3022)\n", prog_name, c == '?' ? optopt : c);
        usage(prog_name);
        return -1;
    }
    return 0;
}

// The board node, opened for reading and writing: 0, or -1 after the last
// of its attempts failed.
int open_board() {
    for (int attempt = 1; attempt <= OPEN_ATTEMPTS; ++attempt) {
        crqb_fd = plat_open(RQB_NODE, O_RDWR);
        if (crqb_fd >= 0) return 0;
        if (attempt < OPEN_ATTEMPTS) plat_sleep(OPEN_RETRY_SECONDS);
    }
    switch (errno) {
    case EPERM: log_printf(stderr, "mgmtboardd : Permission denied. Agent execution should be done from root.\n"); break;
    case ENOENT:
    case EIO:
    case ENODEV:
        log_printf(stderr, "mgmtboardd : Open failed as initialisation of theVarnel Quorell Board failed. Please check "
                           "Varnel Quorell Board configuration. \n");
        break;
    default:
        log_printf(stderr, "mgmtboardd : Unable to open Varnel Quorell Board.Please check the Varnel Quorell Board "
                           "configuration \n");
    }
    plat_sleep(OPEN_FAILED_SECONDS);
    return -1;
}

}  // namespace

std::string crqb_group_dir() { return registry_root() + "/" + CRQB_GROUP; }
std::string crqb_obj_path(const char *file) { return crqb_group_dir() + "/" + file; }
std::string crqb_obj_name(const char *file) { return std::string(CRQB_GROUP) + "/" + file; }

int init_agent(int argc, char **argv) {
    if (check_package_version("rdqcrqd", "7", "32", 0) != 1) return -1;
    if (argc <= 1) {
        log_printf(stderr, "%s: Insufficient parameters  (PEER3001)\n", prog_name);
        usage(prog_name);
        return -1;
    }
    set_poll_period(1);
    if (read_options(argc, argv) != 0) return -1;

    const std::string dir = crqb_group_dir();
    delete_obj(&obj_list, nullptr, 0);
    if (!dir_is_empty(dir.c_str())) remove_tree(dir.c_str());
    make_dirs(dir.c_str(), 1);
    group_made = true;

    if (open_board() != 0) return -1;
    const int smif = set_smif(0);
    if (smif != RQB_DONE) {
        log_printf(stderr, "mgmtboardd : SMIF set SMIF_bit/SNMP_bit failed \n");
        if (smif == RQB_NO_CLASS) return -1;
    }
    if (set_smif_time() != RQB_DONE) log_printf(stderr, "mgmtboardd : SMIF set time failed \n");
    if (!do_misc()) {
        log_printf(stderr, "mgmtboardd : do_misc() routine failed \n");
        return -1;
    }
    if (!do_common()) {
        log_printf(stderr, "mgmtboardd : do_common() routine failed \n");
        return -1;
    }
    return get_data();
}

int get_data() { return get_data_of_class(crqb_rqb_class); }

// Also runs after a refused start: it then undoes only what the start did,
// so that a start refused for its options leaves the files of a running
// agent alone, and a board never opened gets no call.
int agent_stop() {
    alarm(0);
    if (crqb_debug) log_printf(stderr, "mgmtboardd Agent is brought down \n");
    delete_obj(&obj_list, nullptr, 0);
    const std::string dir = crqb_group_dir();
    if (group_made && dir_is_empty(dir.c_str())) remove_tree(dir.c_str());
    if (crqb_fd >= 0) {
        plat_ioctl(crqb_fd, RQB_RELEASE, 0);
        plat_close(crqb_fd);
        crqb_fd = -1;
    }
    ctlr_reset();
    return 0;
}
