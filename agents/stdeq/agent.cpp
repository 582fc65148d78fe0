// The standard equipment agent's hooks of the agent main loop: options,
// the EISA decision, the shared segment, the start-up inventory and the stop.
#include <getopt.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "agents/stdeq/lib.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/shm.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/agentopts.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/registry.h"

queue_t obj_list = nullptr;

namespace {

// -o at most this and -e at most that: the machine is not taken as EISA.
constexpr int EISA_O_LIMIT = 322, EISA_E_LIMIT = 130;
constexpr int OPTION_UNSET = 999;

struct agent_state {
    int sets = 0;
    int reboot = 0;
    int e_value = OPTION_UNSET;
    int o_value = OPTION_UNSET;
    bool group_made = false;   // this process made (or shares) the group directory
};
agent_state st;

void stdeq_usage(const char *name) {
    const char *lines[] = {
        "  -p arg : Poll frequency (in seconds)\n", "  -i     : Ignore Peer stop message\n",
        "  -s arg : Configure MIB item 'sets':\n",  "             OK     - enable sets\n",
        "             NOT_OK - disable sets\n",     "  -t arg : Configure traps:\n",
        "             OK     - enable traps\n",     "             NOT_OK - disable traps\n",
        "  -a arg : snmp agent flag\n",             "  -r arg : Configure system reboot\n",
        "             OK     - enable reboot\n",    "             NOT_OK - disable reboot\n",
    };
    log_printf(stderr, "USAGE %s: \n", name);
    for (const char *l : lines) log_printf(stderr, "%s", l);
}

int ok_word(const char *arg) { return std::strcmp(arg, "OK") == 0 ? 0 : -1; }

// 0 when every option was taken; -1 when the start is refused.
int read_options(int argc, char **argv) {
    opterr = 0;  // the unknown option has a line of its own
    int c;
    while ((c = getopt(argc, argv, "hae:o:p:s:r:t:i")) != -1) {
        switch (c) {
        case 'a':
            continue;
        case 'e':
            st.e_value = leading_int(optarg);
            continue;
        case 'o':
            st.o_value = leading_int(optarg);
            continue;
        case 's':
            st.sets = ok_word(optarg);
            set_set_state(st.sets);
            continue;
        case 'r':
            st.reboot = ok_word(optarg);
            continue;
        default:
            break;
        }
        const agent_opt_result r = agent_common_option(c, optarg);
        if (r == AGENT_OPT_DONE) continue;
        if (r == AGENT_OPT_USAGE) {
            stdeq_usage(prog_name);
            return -1;
        }
        if (r != AGENT_OPT_OTHER) {
            log_option_refusal(r, optarg);
            return -1;
        }
        log_printf(stderr, "%s: Unknown command line option: %c  (PEER3022)\n", prog_name, c == '?' ? optopt : c);
        stdeq_usage(prog_name);
        return -1;
    }
    return 0;
}

// The EISA decision and the system board's identifier for the segment.
shm_board_block eisa_decision() {
    shm_board_block b{};
    const bool limits = st.o_value <= EISA_O_LIMIT && st.e_value <= EISA_E_LIMIT;
    if (limits || eisa_check() != 0) {
        log_printf(stderr, "IS EISA = NOT OK\n");
        set_eisa_ok(EISA_NOT_OK);
        b.board_id_result = -1;
    } else {
        set_eisa_ok(EISA_OK);
        b.board_id_result = system_board_id(b.board_id);
    }
    b.eisa_not_ok = eisa_ok();
    return b;
}

// The group directory made afresh: files of an earlier run are gone. An
// instance started beside a running one keeps that one's files.
int stdeq_init() {
    const std::string dir = stdeq_dir();
    if (shm_sole_instance()) remove_tree(dir.c_str());
    make_dirs(dir.c_str(), 1);
    st.group_made = true;
    alarm(0);
    if (stdeq_misc_init() != 0 || inventory_run() != 0 || stdeq_common_init() != 0) return -1;
    alarm(static_cast<unsigned>(poll_period));
    return 0;
}

}  // namespace

std::string stdeq_dir() { return registry_root() + "/" + STDEQ_GROUP; }
std::string stdeq_obj_path(const char *file) { return stdeq_dir() + "/" + file; }
int sets_option() { return st.sets; }
int reboot_option() { return st.reboot; }

int init_agent(int argc, char **argv) {
    if (check_package_version("rdqcrom", "7", "32", 0) != 1) return -1;
    ignore_stop = 1;
    if (read_options(argc, argv) != 0) return -1;
    const shm_board_block board = eisa_decision();
    if (shm_start(board) != 0) return -1;
    if (stdeq_init() != 0) return -1;
    shm_segment()->ready = 1;
    return 0;
}

// Also runs after a refused start, and then undoes only what this process
// made: the files and the segment of an instance running beside it stay.
int agent_stop() {
    const bool attached = shm_segment() != nullptr;
    const bool last = shm_stop();
    if (!st.group_made || !attached || !last) return 0;
    delete_obj(&obj_list, nullptr, 0);
    remove_tree(stdeq_dir().c_str());
    return 0;
}
