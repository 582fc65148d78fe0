// The drive array agent's hooks of the agent main loop: start-up with its
// options and group directories, and the stop.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agents/array/state.h"
#include "common/agent.h"
#include "common/agentcli.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/paths.h"
#include "common/registry.h"
#include "firmware/pcislots.h"
#include "platform/platform.h"

queue_t obj_list = nullptr;

namespace {

// The package's own set-up helper, run once at start; its output and
// result are not looked at.
constexpr const char *CREATE_ARX = "/opt/varnel/arx/create_arx";
constexpr const char *UNAME = "/bin/uname";
constexpr const char *RELEASE_PREFIX = "Release = ";

const agent_cmdline cmdline = {.needs_option = true, .texts = &plain_option_texts};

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
    if (agent_has_options(cmdline, argc) != 0) return -1;
    plat_sleep(5);
    if (agent_read_options(cmdline, argc, argv) != 0) return -1;

    arx_group().create();
    stsys_group().create(false);
    arx().objects.use_file_rule();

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
    arx_group().remove();
    while (auto *o = static_cast<mib_obj *>(queue_remove(&obj_list, Q_HEAD))) {
        if (wildcard_match(o->name, "*stsys*") == 0) remove_file(o->path);
        std::free(o);
    }
    stsys_group().remove(true);
    return 0;
}
