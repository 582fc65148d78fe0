// The fibre channel array agent's hooks of the agent main loop: start-up
// with its options, discovery and first poll, and the stop.
#include <cstdlib>
#include <cstring>
#include <string>

#include "agents/fibre/devices.h"
#include "agents/fibre/poll.h"
#include "agents/fibre/state.h"
#include "common/agent.h"
#include "common/agentcli.h"
#include "common/lib.h"
#include "common/obj.h"
#include "common/registry.h"
#include "firmware/pcislots.h"
#include "platform/platform.h"

queue_t obj_list = nullptr;

namespace {

constexpr size_t C_OPTION_MAX = 255;

int take_c(const char *arg) {
    fca().c_option.assign(arg, strnlen(arg, C_OPTION_MAX));
    return 0;
}

constexpr agent_option own[] = {{'c', true, take_c}};
// The usage does not mention -c.
const agent_cmdline cmdline = {.own = own, .needs_option = true, .texts = &plain_option_texts};

}  // namespace

int init_agent(int argc, char **argv) {
    if (check_package_version("rdqlumo", "7", "32", 0) != 1) return -1;
    if (agent_has_options(cmdline, argc) != 0) return -1;
    plat_sleep(5);
    if (agent_read_options(cmdline, argc, argv) != 0) return -1;

    fca_group().create(false);
    stsys_group().create(false);
    // The table's last line, when it lacks its line end, still gives a row.
    read_pci_slot_table(pci_unended_line::sixth_number);
    fca_probe_devices();
    fca_assign_lc_node();
    return fca_first_poll();
}

// After a start refused before the directories were made, nothing of a
// running agent's files is touched.
int agent_stop() {
    fca_group().remove();
    // Only files of this agent's own objects leave the shared directory
    // (none of its objects lie there).
    while (auto *obj = static_cast<mib_obj *>(queue_remove(&obj_list, Q_HEAD))) {
        if (wildcard_match(obj->name, "*stsys*") == 0) remove_file(obj->path);
        std::free(obj);
    }
    stsys_group().remove(true);
    return 0;
}
