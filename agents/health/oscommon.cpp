#include "agents/health/oscommon.h"

#include <climits>
#include <cstdio>

#include "agents/health/state.h"
#include "common/agent.h"
#include "common/miscobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/osmodule.h"
#include "common/pollfreq.h"
#include "mib/catalogue.h"

namespace {

constexpr const mib_cat_kind *os_common = mib_cat_kind_find(HEALTH_GROUP, "OsCommon");
constexpr const mib_cat_kind *os_common_module = mib_cat_kind_find(HEALTH_GROUP, "OsCommonModule");
constexpr const mib_cat_kind *health_rev = mib_cat_kind_find(HEALTH_GROUP, "health_rev");
// A kind missing from the catalogue fails here: a null pointer cannot be
// read in a constant expression.
static_assert(os_common->index_len == 0 && os_common->items.size() == 1);
static_assert(os_common_module->index_len == 1);
static_assert(health_rev->index_len == 0);

constexpr int POLL_FREQ = kit_kind<"health", "OsCommon">::number("vrnHeOsCommonPollFreq").index;

// The module object's data area: its five values and three spare bytes.
constexpr unsigned MODULE_DATA_SIZE = 532;
// health/health_rev: the group's MIB revision, 1.10.
constexpr misc_spec revision = misc_spec_of(*health_rev, 1, 10);
static_assert(revision.rev_major_item >= 0 && revision.rev_minor_item >= 0 && revision.condition_item < 0);

void trace_set() {
    std::printf("entering: OsCommon's set_action\n");
    std::fflush(stdout);
}

// A period below one second cannot be polled: the poll period would stay
// as it was while the file showed the value. The running alarm keeps its
// time.
constexpr poll_freq_spec poll_freq = {os_common, POLL_FREQ, 1, INT32_MAX, false, trace_set, oscommon_set_action};

constexpr os_module_desc module_desc = {
    0, "Varnel Health Agent for RedHat Linux", "", nullptr, "To collect server Health data.",
};

}  // namespace

int oscommon_init() {
    mib_obj *o = poll_freq_obj_create(poll_freq, health_obj_path("OsCommon").c_str());
    if (!o) return -1;
    log_data(o);
    mib_obj *m = os_module_create(*os_common_module, health_obj_path("OsCommonModule.0").c_str(),
                                  MODULE_DATA_SIZE, module_desc);
    if (m) log_data(m);
    return 0;
}

int health_rev_init() {
    mib_obj *o = misc_create(revision, health_obj_path("health_rev").c_str());
    if (!o) return -1;
    misc_write(revision, o);
    return 0;
}

int oscommon_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    return poll_freq_set(poll_freq, phase, item, value, len);
}
