/*
 * Reduces the state of all controllers to one condition and publishes it with the agent's revision
 * and poll period. do_misc finds or creates the object, writes it, then takes the worst entry of
 * arx().ctlr_condition and stores it through set_mib_condition. Those entries must be up to date
 * before the call.
 */
#include "agents/array/misc.h"

#include <cstdint>

#include "agents/array/state.h"
#include "common/agent.h"
#include "common/miscobj.h"
#include "common/objkit.h"
#include "common/pollfreq.h"
#include "mib/condition.h"

namespace {

using misc_k = kit_kind<"arx", "misc">;
constexpr unsigned MISC_DATA_SIZE = 16;
static_assert(misc_k::kind.index_len == 0 && misc_k::count == 4 && misc_k::packed_size == MISC_DATA_SIZE);
constexpr poll_freq_spec poll_freq = {&misc_k::kind, misc_k::number{"vrnDaOsCommonPollFreq"}.index, 1, INT32_MAX,
                                      true, nullptr, misc_set_action};
constexpr misc_spec misc = misc_spec_of(misc_k::kind, ARX_REV_MAJOR, ARX_REV_MINOR, &poll_freq, MISC_DATA_SIZE);
// Stops the build if the item that misc_store_condition is told to use is not the catalogue's
// condition item.
static_assert(misc.condition_item == misc_k::number{"vrnDaMibCondition"}.index);

}  // namespace

int overall_condition() {
    int c = COND_OK;
    for (uint8_t v : arx().ctlr_condition) {
        // Failed ends the search, while degraded is only noted because a failed controller may
        // follow. Other values leave the result ok.
        if (v == COND_FAILED) return COND_FAILED;
        if (v == COND_DEGRADED) c = COND_DEGRADED;
    }
    return c;
}

// A failed write still counts as stored: the next poll writes the file again.
int set_mib_condition(int c) {
    switch (misc_store_condition(misc, c)) {
    case misc_result::stored:
    case misc_result::write_failed: return 0;
    case misc_result::out_of_range:
    case misc_result::missing: return -1;
    }
    return -1;
}

int do_misc() {
    mib_obj *o = misc_find(misc);
    if (!o) o = misc_create(misc, arx_group().path("misc").c_str());
    if (!o) return -1;
    misc_write(misc, o);
    return set_mib_condition(overall_condition());
}

int misc_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    return poll_freq_set(poll_freq, phase, item, value, len);
}
