// The health agent's hooks of the agent main loop: start-up with its
// options, devices and first objects, and the stop.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

#include "agents/health/devices.h"
#include "agents/health/group.h"
#include "agents/health/health.h"
#include "agents/health/modules.h"
#include "agents/health/oscommon.h"
#include "common/agent.h"
#include "common/agentopts.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/paths.h"
#include "common/registry.h"

queue_t obj_list = nullptr;

namespace {

int x_option = 0;          // -x: kept, never used
bool group_made = false;   // this process made the group directory
bool objects_made = false; // the first objects exist

struct first_object {
    const char *name;
    int (*init)();
    bool required;         // a failure refuses the start
};

constexpr first_object first_objects[] = {
    {"OsCommon", oscommon_init, true},
    {"health", health_init, true},
    {"health_rev", health_rev_init, true},
    {"POST messages", postmsg_init, true},
    {"IRC", irc_init, true},
    {"management display", mgmt_info_init, false},
};

void usage(const char *name) {
    log_printf(stderr, "USAGE %s: \n", name);
    log_printf(stderr, "  -p arg : Poll frequency (in seconds)\n");
    log_printf(stderr, "  -i     : Ignore SMUX Peer stop message\n");
    log_printf(stderr, "  -s arg : Configure MIB item 'sets':\n");
    log_printf(stderr, "             OK     - enable sets\n");
    log_printf(stderr, "             NOT_OK - disable sets\n");
    log_printf(stderr, "  -t arg : Configure traps:\n");
    log_printf(stderr, "             OK     - enable traps\n");
    log_printf(stderr, "             NOT_OK - disable traps\n");
}

// 0 when every option was taken; -1 when the start is refused.
int read_options(int argc, char **argv) {
    ignore_stop = 0;
    opterr = 0;  // the unknown option has a line of its own
    int c;
    while ((c = getopt(argc, argv, "hp:s:t:ix:")) != -1) {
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
        if (c == 'x') {
            x_option = leading_int(optarg);
            continue;
        }
        log_printf(stderr, "%s: Unknown command line option: %c  (PEER3022)\n", prog_name,
                   c == '?' ? optopt : c);
        usage(prog_name);
        return -1;
    }
    return 0;
}

}  // namespace

std::string health_group_dir() { return registry_root() + "/" + HEALTH_GROUP; }

std::string health_obj_path(const char *file) { return health_group_dir() + "/" + file; }

int init_agent(int argc, char **argv) {
    if (argc <= 1) {
        log_printf(stderr, "%s: Insufficient parameters  (PEER3001)\n", prog_name);
        usage(prog_name);
        log_printf(stderr, " Arguments are less \n");
        return -1;
    }
    if (read_options(argc, argv) != 0) return -1;

    // A fresh group directory: files of an earlier run are gone.
    const std::string dir = health_group_dir();
    remove_tree(dir.c_str());
    make_dirs(dir.c_str(), 1);
    group_made = true;

    if (open_health_devices() != 0) return -1;
    get_driver_variables();
    for (const first_object &f : first_objects)
        if (f.init() != 0 && f.required) return -1;
    objects_made = true;
    return get_data() != 0 ? -1 : 0;
}

// Also runs after a refused start: it then undoes only what the start did,
// so that a start refused for its options leaves the files of a running
// agent alone.
int agent_stop() {
    if (objects_made) {
        get_data();
        alarm(0);
    }
    close_health_devices();
    delete_obj(&obj_list, nullptr, 0);
    if (group_made) remove_tree(health_group_dir().c_str());
    return 0;
}
