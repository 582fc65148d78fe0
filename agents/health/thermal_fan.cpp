// The legacy fans: one health/fan.<n> per fan of the present-fan mask
// (thermal_fan_poll in modules.h). The masks are the ones read at start;
// the fan status word is read at each poll.
#include <string>

#include "agents/health/devices.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"

namespace {

using fan_k = kit_kind<"health", "fan">;
static_assert(fan_k::kind.index_len == 1 && fan_k::count == 5);

constexpr int MAX_FANS = 8;
constexpr int MASK_SET = 3, MASK_CLEAR = 2;   // the mask items' values

// This module's part of the agent's state.
thermal_fan_state &st() { return he().thermal_fan; }

int mask_value(uint8_t mask, int bit) { return (mask >> bit) & 1 ? MASK_SET : MASK_CLEAR; }

// Without the status word every value but the index is unknown.
void fill(kit_object<fan_k> o, int n, bool word_read, uint32_t word) {
    const csm_fan_masks &m = he().vars.fan_masks;
    const int bit = n - 1;
    o.set("vrnHeThermalFanIndex", n);
    o.set("vrnHeThermalFanRequired", word_read ? mask_value(m.required, bit) : COND_OTHER);
    o.set("vrnHeThermalFanPresent", word_read ? mask_value(m.present, bit) : COND_OTHER);
    o.set("vrnHeThermalFanCpuFan", word_read ? mask_value(m.cpu, bit) : COND_OTHER);
    o.set("vrnHeThermalFanStatus", !word_read ? COND_OTHER : (word >> bit) & 1 ? COND_FAILED : COND_OK);
}

}  // namespace

int thermal_fan_poll() {
    if (!(he().vars.csm_status & 1u)) return 0;
    const bool first = st().first_poll;
    st().first_poll = false;
    uint32_t word = 0;
    const bool word_read = he().devices.ccsm >= 0 && csm_fan_status(he().devices.ccsm, &word) >= 0;
    for (int n = 1; n <= MAX_FANS; ++n) {
        if (!((he().vars.fan_masks.present >> (n - 1)) & 1)) continue;
        const std::string file = "fan." + std::to_string(n);
        kit_object<fan_k> o;
        if (first) {
            // The header carries no index; the file's name gives it.
            o = kit_object<fan_k>(
                cat_create_items_obj(&obj_list, fan_k::kind.items, false, health_obj_path(file.c_str()).c_str()));
        } else {
            o = kit_object<fan_k>(find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str()));
        }
        if (!o) return -1;
        fill(o, n, word_read, word);
        he().objects.write(o.obj(), write_rule::on_change);
    }
    return 0;
}

