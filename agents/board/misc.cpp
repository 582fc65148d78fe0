/*
 * Sets up the board's miscellaneous object by binding shared helpers to two compile-time
 * descriptions, one for the object and one for its poll-frequency item. do_misc creates and writes
 * the object, set_mib_condition stores the overall condition in it, and misc_set_action passes
 * poll-frequency sets on with the limits given here.
 */
#include "agents/board/misc.h"

#include <cstdio>
#include <cstring>

#include "agents/board/comfunc.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/miscobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/pollfreq.h"

namespace {

using misc_k = kit_kind<"crqb", "misc">;
static_assert(misc_k::kind.index_len == 0);

constexpr int REVISION_MAJOR = 1;
constexpr int REVISION_MINOR = 4;
constexpr int32_t MAX_POLL_PERIOD = 60;

void poll_freq_trace() {
    board_debug("vrnSm2OsCommonPollFreq set routine is called \n");
}

// The description names misc_set_action as its callback, and that function hands this same
// description to poll_freq_set, so the two must stay paired.
constexpr poll_freq_spec poll_freq = {&misc_k::kind, misc_k::number("vrnSm2OsCommonPollFreq").index, 1,
                                      MAX_POLL_PERIOD, true, poll_freq_trace, misc_set_action};
constexpr misc_spec misc = misc_spec_of(misc_k::kind, REVISION_MAJOR, REVISION_MINOR, &poll_freq);
// Stops the build if the kind has no condition item, which set_mib_condition depends on.
static_assert(misc.condition_item >= 0);

}  // namespace

int do_misc() {
    board_debug("Updating Miscellaneous group variables  \n");
    mib_obj *o = misc_create(misc, crqb_obj_path("misc").c_str());
    if (!o) return 0;
    // Written as made, then again with the poll period.
    log_data(o);
    misc_write(misc, o);
    return 1;
}

int set_mib_condition(int condition) {
    switch (misc_store_condition(misc, condition)) {
    case misc_result::stored: return 1;
    case misc_result::out_of_range: return 0;
    case misc_result::missing: return -1;
    case misc_result::write_failed: break;
    }
    return -1;  // what log_data gave
}

int misc_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    return poll_freq_set(poll_freq, phase, item, value, len);
}
