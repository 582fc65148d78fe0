// The legacy fans: one health/fan.<n> per fan of the present-fan mask
// (thermal_fan_poll in modules.h). The masks are the ones read at start;
// the fan status word is read at each poll.
#include <cstring>
#include <string>

#include "agents/health/devices.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"

namespace {

constexpr const mib_cat_kind *fan_kind = mib_cat_kind_find(HEALTH_GROUP, "fan");
static_assert(fan_kind->index_len == 1 && fan_kind->items.size() == 5);

enum { FAN_INDEX, FAN_REQUIRED, FAN_PRESENT, FAN_CPU, FAN_STATUS, ITEM_COUNT };
static_assert(mib_cat_item_index(*fan_kind, "vrnHeThermalFanStatus") == FAN_STATUS);

constexpr int MAX_FANS = THERMAL_FAN_MAX;
static_assert(THERMAL_FAN_DATA == 4 * ITEM_COUNT);
constexpr int MASK_SET = 3, MASK_CLEAR = 2;   // the mask items' values

// This module's part of the agent's state.
thermal_fan_state &st() { return he().thermal_fan; }

int mask_value(uint8_t mask, int bit) { return (mask >> bit) & 1 ? MASK_SET : MASK_CLEAR; }

void fill(mib_obj *o, int n, bool word_read, uint32_t word) {
    const csm_fan_masks &m = he().vars.fan_masks;
    const int bit = n - 1;
    obj_set_int(o, FAN_INDEX, n);
    if (!word_read) {
        for (int i = FAN_REQUIRED; i <= FAN_STATUS; ++i) obj_set_int(o, i, COND_OTHER);
        return;
    }
    obj_set_int(o, FAN_REQUIRED, mask_value(m.required, bit));
    obj_set_int(o, FAN_PRESENT, mask_value(m.present, bit));
    obj_set_int(o, FAN_CPU, mask_value(m.cpu, bit));
    obj_set_int(o, FAN_STATUS, (word >> bit) & 1 ? COND_FAILED : COND_OK);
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
        mib_obj *o = nullptr;
        if (first) {
            // The header carries no index; the file's name gives it.
            o = cat_create_items_obj(&obj_list, fan_kind->items, false, health_obj_path(file.c_str()).c_str());
        } else {
            o = find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str());
        }
        if (!o) return -1;
        fill(o, n, word_read, word);
        unsigned char *image = st().image[n - 1];
        if (first || std::memcmp(obj_data(o), image, sizeof st().image[0]) != 0) {
            log_data(o);
            std::memcpy(image, obj_data(o), sizeof st().image[0]);
        }
    }
    return 0;
}

