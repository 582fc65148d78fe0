// The memory-error node. Scenario section "cecc": "ecc_state",
// "correction". Marking a critical entry repaired (37) and clearing a
// correctable entry (38) change the firmware's logs: they are kept in the
// state file, for as long as the scenario's entry stays the one edited,
// and journalled.
#include <cerrno>

#include "healthdrv.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

const char NODE[] = "/dev/vrnhealth/cecc";


int edit(int which, unsigned long position, const char *key, const char *what) {
    uint8_t entry_size, newest;
    bool present;
    const std::vector<uint8_t> log = error_log(which, &entry_size, &newest, &present);
    if (!present || !entry_size || position >= log.size() / entry_size) return fail(EINVAL);
    state_update([&](json &st) {
        json &list = st[key];
        if (!list.is_array()) list = json::array();
        list.push_back({{"position", position}, {"entry", error_log_entry(which, position)}});
    });
    journal({{"kind", "ioctl"}, {"node", NODE}, {"request", which == 0 ? ECC_MARK_REPAIRED : ECC_CLEAR_ENTRY},
             {"what", what}, {"position", position}});
    return 0;
}

}  // namespace

int cecc_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    note_request(NODE, {{"request", request}});
    switch (request) {
    case ECC_GET_STATE: return scenario_word("cecc", "ecc_state", arg);
    case ECC_GET_CORRECTION: return scenario_word("cecc", "correction", arg);
    case ECC_MARK_REPAIRED: return edit(0, arg, "critical_repaired", "mark_repaired");
    case ECC_CLEAR_ENTRY: return edit(1, arg, "correctable_cleared", "clear_entry");
    default: return fail(ENOTTY);
    }
}

}  // namespace vlxsim
