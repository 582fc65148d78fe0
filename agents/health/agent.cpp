// The health agent's hooks of the agent main loop: start-up with its
// options, devices and first objects, and the stop.
#include <unistd.h>

#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/modules.h"
#include "agents/health/oscommon.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/agentcli.h"
#include "common/agentopts.h"
#include "common/obj.h"

queue_t obj_list = nullptr;

namespace {

int take_x(const char *arg) {
    he().x_option = leading_int(arg);
    return 0;
}

constexpr agent_option own_options[] = {{'x', true, take_x}};

const agent_cmdline cmdline = {
    .own = own_options,
    .needs_option = true,
    .after_no_option = " Arguments are less \n",
};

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

}  // namespace

int init_agent(int argc, char **argv) {
    ignore_stop = 0;
    if (agent_read_options(cmdline, argc, argv) != 0) return -1;
    health_group().create();
    if (open_health_devices() != 0) return -1;
    get_driver_variables();
    for (const first_object &f : first_objects)
        if (f.init() != 0 && f.required) return -1;
    he().objects_made = true;
    return get_data() != 0 ? -1 : 0;
}

// Also runs after a refused start: it then undoes only what the start did,
// so that a start refused for its options leaves the files of a running
// agent alone.
int agent_stop() {
    if (he().objects_made) {
        get_data();
        alarm(0);
    }
    close_health_devices();
    delete_obj(&obj_list, nullptr, 0);
    health_group().remove();
    return 0;
}
