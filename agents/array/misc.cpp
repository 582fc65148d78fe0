#include "agents/array/misc.h"

#include <cstdint>
#include <string>

#include "agents/array/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/pollfreq.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

constexpr const mib_cat_kind *misc_kind = mib_cat_kind_find(ARX_GROUP, "misc");
static_assert(misc_kind->index_len == 0 && misc_kind->items.size() == 4);
enum { REV_MAJOR, REV_MINOR, CONDITION, POLL_FREQ };
static_assert(mib_cat_item_index(*misc_kind, "vrnDaMibCondition") == CONDITION);
static_assert(mib_cat_item_index(*misc_kind, "vrnDaOsCommonPollFreq") == POLL_FREQ);
constexpr unsigned MISC_DATA_SIZE = 16;
constexpr poll_freq_spec poll_freq = {misc_kind, POLL_FREQ, 1, INT32_MAX, true, nullptr, misc_set_action};

const std::string misc_name() { return std::string(ARX_GROUP) + "/misc"; }

mib_obj *misc_obj() { return find_obj(&obj_list, 0, misc_name().c_str()); }

mib_obj *create_misc() {
    mib_obj *o = poll_freq_obj_create(poll_freq, arx_group().path("misc").c_str(), MISC_DATA_SIZE);
    if (!o) return nullptr;
    obj_set_int(o, REV_MAJOR, ARX_REV_MAJOR);
    obj_set_int(o, REV_MINOR, ARX_REV_MINOR);
    obj_set_int(o, CONDITION, COND_OK);
    return o;
}

}  // namespace

int overall_condition() {
    int c = COND_OK;
    for (uint8_t v : arx().ctlr_condition) {
        if (v == COND_FAILED) return COND_FAILED;
        if (v == COND_DEGRADED) c = COND_DEGRADED;
    }
    return c;
}

int set_mib_condition(int c) {
    if (c < COND_OTHER || c > COND_FAILED) return -1;
    mib_obj *o = misc_obj();
    if (!o) return -1;
    obj_set_int(o, CONDITION, c);
    log_data(o);
    return 0;
}

int do_misc() {
    mib_obj *o = misc_obj();
    if (!o) o = create_misc();
    if (!o) return -1;
    poll_freq_store(poll_freq, o);
    log_data(o);
    return set_mib_condition(overall_condition());
}

int misc_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    return poll_freq_set(poll_freq, phase, item, value, len);
}
