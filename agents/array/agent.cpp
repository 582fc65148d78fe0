// The drive array agent's hooks of the agent main loop: start-up with its
// options and group directories, and the stop.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "agents/array/common.h"
#include "agents/array/pcislots.h"
#include "common/agent.h"
#include "common/agentopts.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/paths.h"
#include "common/registry.h"
#include "platform/platform.h"

queue_t obj_list = nullptr;

namespace {

// The package's own set-up helper, run once at start; its output and
// result are not looked at.
constexpr const char *CREATE_ARX = "/opt/varnel/arx/create_arx";
constexpr const char *UNAME = "/bin/uname";
constexpr const char *RELEASE_PREFIX = "Release = ";

bool dirs_made = false;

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

int read_options(int argc, char **argv) {
    ignore_stop = 0;
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "hp:s:t:i")) != -1) {
        const agent_opt_result r = agent_common_option(c, optarg);
        switch (r) {
        case AGENT_OPT_DONE: continue;
        case AGENT_OPT_USAGE: usage(prog_name); return -1;
        case AGENT_OPT_BAD_POLL: log_printf(stderr, "%s: Bad poll time argument\n", prog_name); return -1;
        case AGENT_OPT_BAD_SET: log_printf(stderr, "%s: Bad set argument: %s\n", prog_name, optarg); return -1;
        case AGENT_OPT_BAD_TRAP: log_printf(stderr, "%s: Bad trap argument: %s\n", prog_name, optarg); return -1;
        case AGENT_OPT_OTHER: break;
        }
        log_printf(stderr, "%s: Unknown command line option: %c\n", prog_name, c == '?' ? optopt : c);
        usage(prog_name);
        return -1;
    }
    return 0;
}

// The text after "Release = " of the system's release line, without the
// line end; empty when the command prints none.
void read_release_text() {
    char out[4096];
    char *text = arx().release_text;
    text[0] = '\0';
    const char *const argv[] = {UNAME, "-X", nullptr};
    if (plat_run(argv, out, sizeof out) != 0) return;
    const size_t plen = std::strlen(RELEASE_PREFIX);
    for (char *line = out; line && *line;) {
        char *nl = std::strchr(line, '\n');
        if (nl) *nl = '\0';
        if (std::strncmp(line, RELEASE_PREFIX, plen) == 0)
            std::snprintf(text, sizeof arx().release_text, "%s", line + plen);
        line = nl ? nl + 1 : nullptr;
    }
}

}  // namespace

int init_agent(int argc, char **argv) {
    if (check_package_version("arx", "7", "32", 0) != 1) return -1;
    if (argc <= 1) {
        log_printf(stderr, "%s: insufficient arguments\n", prog_name);
        return -1;
    }
    plat_sleep(5);
    if (read_options(argc, argv) != 0) return -1;

    make_dirs(arx_dir().c_str(), 1);
    make_dirs(stsys_dir().c_str(), 1);
    dirs_made = true;

    char out[80];
    const std::string create = vlx_path(CREATE_ARX);
    const char *const create_argv[] = {create.c_str(), nullptr};
    plat_run(create_argv, out, sizeof out);
    read_release_text();
    read_pci_slot_table();
    return 0;
}

// Removes this agent's files only: the storage-system directory is shared
// with the fibre channel agent and goes only when it is empty.
int agent_stop() {
    if (!dirs_made) return 0;
    remove_tree(arx_dir().c_str());
    while (auto *o = static_cast<mib_obj *>(queue_remove(&obj_list, Q_HEAD)))
        if (wildcard_match(o->name, "*stsys*") == 0) remove_file(o->path);
    if (dir_is_empty(stsys_dir().c_str())) remove_tree(stsys_dir().c_str());
    if (dir_is_empty(arx_dir().c_str())) remove_tree(arx_dir().c_str());
    return 0;
}
