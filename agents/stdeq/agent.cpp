// The standard equipment agent's hooks of the agent main loop: options,
// the EISA decision, the shared segment, the start-up inventory and the stop.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/shm.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/agentcli.h"
#include "common/agentgroup.h"
#include "common/agentopts.h"
#include "common/lib.h"
#include "common/log.h"

queue_t obj_list = nullptr;

namespace {

// -o at most this and -e at most that: the machine is not taken as EISA.
constexpr int EISA_O_LIMIT = 322, EISA_E_LIMIT = 130;

int ok_word(const char *arg) { return std::strcmp(arg, "OK") == 0 ? 0 : -1; }

int take_a(const char *) { return 0; }
int take_e(const char *arg) { return se().options.e_value = leading_int(arg), 0; }
int take_o(const char *arg) { return se().options.o_value = leading_int(arg), 0; }
// Only the exact text "OK" enables, unlike the common -s.
int take_s(const char *arg) { return set_set_state(se().options.sets = ok_word(arg)), 0; }
int take_r(const char *arg) { return se().options.reboot = ok_word(arg), 0; }

constexpr agent_option own[] = {
    {'a', false, take_a}, {'e', true, take_e}, {'o', true, take_o}, {'s', true, take_s}, {'r', true, take_r},
};
// The options -e and -o are not listed.
constexpr const char *usage[] = {
    "  -p arg : Poll frequency (in seconds)\n", "  -i     : Ignore Peer stop message\n",
    "  -s arg : Configure MIB item 'sets':\n",  "             OK     - enable sets\n",
    "             NOT_OK - disable sets\n",     "  -t arg : Configure traps:\n",
    "             OK     - enable traps\n",     "             NOT_OK - disable traps\n",
};
constexpr const char *own_usage[] = {
    "  -a arg : snmp agent flag\n",          "  -r arg : Configure system reboot\n",
    "             OK     - enable reboot\n", "             NOT_OK - disable reboot\n",
};
const agent_cmdline cmdline = {.usage = usage, .own_usage = own_usage, .own = own};

// The EISA decision and the system board's identifier for the segment.
shm_board_block eisa_decision() {
    shm_board_block b{};
    const stdeq_options &opt = se().options;
    const bool limits = opt.o_value <= EISA_O_LIMIT && opt.e_value <= EISA_E_LIMIT;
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
    stdeq_group().create(shm_sole_instance());
    alarm(0);
    if (stdeq_misc_init() != 0 || inventory_run() != 0 || stdeq_common_init() != 0) return -1;
    alarm(static_cast<unsigned>(poll_period));
    return 0;
}

}  // namespace

int init_agent(int argc, char **argv) {
    if (check_package_version("rdqcrom", "7", "32", 0) != 1) return -1;
    ignore_stop = 1;
    if (agent_read_options(cmdline, argc, argv) != 0) return -1;
    smbios_scan();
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
    smbios_release();
    if (!stdeq_group().created() || !attached || !last) return 0;
    delete_obj(&obj_list, nullptr, 0);
    stdeq_group().remove();
    return 0;
}
