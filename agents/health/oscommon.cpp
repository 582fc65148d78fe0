#include "agents/health/oscommon.h"

#include <climits>
#include <cstdio>

#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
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

enum { POLL_FREQ };
enum { REV_MAJOR, REV_MINOR };
static_assert(mib_cat_item_index(*os_common, "vrnHeOsCommonPollFreq") == POLL_FREQ);
static_assert(mib_cat_item_index(*health_rev, "vrnHeMibRevMinor") == REV_MINOR);

// The module object's data area: its five values and three spare bytes.
constexpr unsigned MODULE_DATA_SIZE = 532;
constexpr int REVISION_MAJOR = 1;
constexpr int REVISION_MINOR = 10;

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
    mib_obj *o = cat_create_obj(&obj_list, *health_rev, health_obj_path("health_rev").c_str());
    if (!o) return -1;
    obj_set_int(o, REV_MAJOR, REVISION_MAJOR);
    obj_set_int(o, REV_MINOR, REVISION_MINOR);
    log_data(o);
    return 0;
}

int oscommon_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    return poll_freq_set(poll_freq, phase, item, value, len);
}
