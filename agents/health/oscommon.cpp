#include "agents/health/oscommon.h"

#include <cstdio>
#include <cstring>

#include "agents/health/group.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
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
enum { MODULE_INDEX, MODULE_NAME, MODULE_VERSION, MODULE_DATE, MODULE_PURPOSE };
enum { REV_MAJOR, REV_MINOR };
static_assert(mib_cat_item_index(*os_common, "vrnHeOsCommonPollFreq") == POLL_FREQ);
static_assert(mib_cat_item_index(*os_common_module, "vrnHeOsCommonModulePurpose") == MODULE_PURPOSE);
static_assert(mib_cat_item_index(*health_rev, "vrnHeMibRevMinor") == REV_MINOR);

// The module object's data area: its five values and three spare bytes.
constexpr unsigned MODULE_DATA_SIZE = 532;
constexpr int REVISION_MAJOR = 1;
constexpr int REVISION_MINOR = 10;

void oscommon_module_init() {
    mib_obj *m = cat_create_obj(&obj_list, *os_common_module, health_obj_path("OsCommonModule.0").c_str(),
                                MODULE_DATA_SIZE);
    if (!m) return;
    obj_set_int(m, MODULE_INDEX, 0);
    obj_set_text(m, MODULE_NAME, "Varnel Health Agent for RedHat Linux");
    obj_set_text(m, MODULE_PURPOSE, "To collect server Health data.");
    log_data(m);
}

}  // namespace

int oscommon_init() {
    const set_callback callbacks[] = {oscommon_set_action};
    mib_obj *o = cat_create_obj(&obj_list, *os_common, health_obj_path("OsCommon").c_str(), 0, callbacks);
    if (!o) return -1;
    obj_set_int(o, POLL_FREQ, poll_period);
    log_data(o);
    oscommon_module_init();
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
    std::printf("entering: OsCommon's set_action\n");
    std::fflush(stdout);
    if (item->item_index != POLL_FREQ) return -1;
    int32_t v = 0;
    std::memcpy(&v, value, len < 4 ? (len > 0 ? len : 0) : 4);
    // A period below one second cannot be polled: the poll period would
    // stay as it was while the file showed the value.
    if (v < 1) return -1;
    if (phase != 2) return 0;
    std::memcpy(item_value(item), &v, sizeof v);
    set_poll_period(v);
    return 0;  // accepted: the set handling rewrites the file
}
