#include "agents/health/health.h"

#include "agents/health/state.h"
#include "agents/health/syndrome.h"
#include "common/agent.h"
#include "common/miscobj.h"
#include "common/obj.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

constexpr const mib_cat_kind *health_kind = mib_cat_kind_find(HEALTH_GROUP, "health");
// Fails to compile when the kind is missing from the catalogue.
static_assert(health_kind->index_len == 0 && health_kind->items.size() == 1);
// health/health holds the group's condition only; the revision is in
// health/health_rev and the poll frequency in health/OsCommon.
constexpr misc_spec health_misc = misc_spec_of(*health_kind, 0, 0);
static_assert(health_misc.condition_item == 0 && health_misc.rev_major_item < 0);

}  // namespace

int health_init() {
    mib_obj *o = misc_create(health_misc, health_obj_path("health").c_str());
    if (!o) return -1;
    memory_layout_detect();
    misc_write(health_misc, o);
    return 0;
}

int set_component_condition(int condition, int component) {
    if (component < 0 || component >= COMP_COUNT) return -1;
    he().component_condition[component] = condition;
    // The worst reported condition: failed above degraded above ok above
    // other; values that are not conditions count for nothing.
    int worst = COND_OTHER;
    for (int c : he().component_condition) {
        if (c == COND_FAILED) {
            worst = COND_FAILED;
            break;
        }
        if (c == COND_DEGRADED) worst = COND_DEGRADED;
        else if (c == COND_OK && worst == COND_OTHER) worst = COND_OK;
    }
    // A failed write is no failure of the report: the next one writes again.
    return misc_store_condition(health_misc, worst) == misc_result::missing ? -1 : 0;
}

void report_component(int condition, int component, int *marker) {
    if (condition != COND_OK) {
        set_component_condition(condition, component);
        *marker = -1;
    } else if (*marker == -1) {
        set_component_condition(condition, component);
        *marker = 0;
    }
}
