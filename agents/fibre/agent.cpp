// The fibre channel array agent's hooks of the agent main loop: start-up
// with its options, discovery and first poll, and the stop.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "agents/fibre/devices.h"
#include "agents/fibre/pcislot.h"
#include "agents/fibre/poll.h"
#include "common/agent.h"
#include "common/agentopts.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/registry.h"
#include "platform/platform.h"

queue_t obj_list = nullptr;

namespace {

std::string c_option;        // -c: kept, read by nothing
bool dirs_made = false;      // this process made its group directories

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
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "hp:c:s:t:i")) != -1) {
        const agent_opt_result r = agent_common_option(c, optarg);
        switch (r) {
        case AGENT_OPT_DONE: continue;
        case AGENT_OPT_USAGE: usage(prog_name); return -1;
        case AGENT_OPT_BAD_POLL: log_printf(stderr, "%s: Bad poll time argument\n", prog_name); return -1;
        case AGENT_OPT_BAD_SET: log_printf(stderr, "%s: Bad set argument: %s\n", prog_name, optarg); return -1;
        case AGENT_OPT_BAD_TRAP: log_printf(stderr, "%s: Bad trap argument: %s\n", prog_name, optarg); return -1;
        case AGENT_OPT_OTHER: break;
        }
        if (c == 'c') {
            c_option.assign(optarg, strnlen(optarg, 255));
            continue;
        }
        log_printf(stderr, "%s: Unknown command line option: %c\n", prog_name, c == '?' ? optopt : c);
        usage(prog_name);
        return -1;
    }
    return 0;
}

}  // namespace

int init_agent(int argc, char **argv) {
    if (check_package_version("rdqlumo", "7", "32", 0) != 1) return -1;
    if (argc <= 1) {
        log_printf(stderr, "%s: insufficient arguments\n", prog_name);
        return -1;
    }
    plat_sleep(5);
    if (read_options(argc, argv) != 0) return -1;

    make_dirs(fca_dir().c_str(), 1);
    make_dirs(stsys_dir().c_str(), 1);
    dirs_made = true;

    read_pci_slot_table();
    fca_probe_devices();
    fca_assign_lc_node();
    return fca_first_poll();
}

// After a start refused before the directories were made, nothing of a
// running agent's files is touched.
int agent_stop() {
    if (!dirs_made) return 0;
    const std::string fca = fca_dir(), stsys = stsys_dir();
    remove_tree(fca.c_str());
    // Only files of this agent's own objects leave the shared directory
    // (none of its objects lie there).
    while (auto *obj = static_cast<mib_obj *>(queue_remove(&obj_list, Q_HEAD)))
        if (wildcard_match(obj->name, "*stsys*") == 0) remove_file(obj->path);
    if (dir_is_empty(stsys.c_str())) remove_tree(stsys.c_str());
    if (dir_is_empty(fca.c_str())) remove_tree(fca.c_str());
    return 0;
}
