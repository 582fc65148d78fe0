#include "agents/board/misc.h"

#include <cstdio>
#include <cstring>

#include "agents/board/comfunc.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/pollfreq.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

constexpr const mib_cat_kind *misc_kind = mib_cat_kind_find(CRQB_GROUP, "misc");
enum { REV_MAJOR, REV_MINOR, CONDITION, POLL_FREQ };
static_assert(misc_kind->index_len == 0 && misc_kind->items.size() == 4);
static_assert(mib_cat_item_index(*misc_kind, "vrnSm2MibCondition") == CONDITION);
static_assert(mib_cat_item_index(*misc_kind, "vrnSm2OsCommonPollFreq") == POLL_FREQ);

constexpr int REVISION_MAJOR = 1;
constexpr int REVISION_MINOR = 4;
constexpr int32_t MAX_POLL_PERIOD = 60;

void poll_freq_trace() {
    board_debug("vrnSm2OsCommonPollFreq set routine is called \n");
}

const poll_freq_spec poll_freq = {misc_kind, POLL_FREQ, 1, MAX_POLL_PERIOD, true, poll_freq_trace, misc_set_action};

mib_obj *misc_init() {
    mib_obj *o = poll_freq_obj_create(poll_freq, crqb_obj_path("misc").c_str());
    if (!o) return nullptr;
    obj_set_int(o, REV_MAJOR, REVISION_MAJOR);
    obj_set_int(o, REV_MINOR, REVISION_MINOR);
    obj_set_int(o, CONDITION, COND_OK);
    log_data(o);
    return o;
}

}  // namespace

int do_misc() {
    board_debug("Updating Miscellaneous group variables  \n");
    mib_obj *o = misc_init();
    if (!o) return 0;
    poll_freq_store(poll_freq, o);
    log_data(o);
    return 1;
}

int set_mib_condition(int condition) {
    if (condition < COND_OTHER || condition > COND_FAILED) return 0;
    mib_obj *o = find_obj(&obj_list, 0, crqb_obj_name("misc").c_str());
    if (!o) return -1;
    obj_set_int(o, CONDITION, condition);
    const int r = log_data(o);
    return r != 0 ? r : 1;
}

int misc_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    return poll_freq_set(poll_freq, phase, item, value, len);
}
