#include "agents/health/health.h"

#include "agents/health/state.h"
#include "agents/health/syndrome.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

constexpr const mib_cat_kind *health_kind = mib_cat_kind_find(HEALTH_GROUP, "health");
// Fails to compile when the kind is missing from the catalogue.
static_assert(health_kind->index_len == 0 && health_kind->items.size() == 1);
constexpr int MIB_CONDITION = 0;
constexpr const char *HEALTH_NAME = "health/health";

}  // namespace

int health_init() {
    mib_obj *o = cat_create_obj(&obj_list, *health_kind, health_obj_path("health").c_str());
    if (!o) return -1;
    memory_layout_detect();
    obj_set_int(o, MIB_CONDITION, COND_OK);
    log_data(o);
    return 0;
}

int set_component_condition(int condition, int component) {
    if (component < 0 || component >= COMP_COUNT) return -1;
    he().component_condition[component] = condition;
    mib_obj *o = find_obj(&obj_list, 0, HEALTH_NAME);
    if (!o) return -1;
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
    obj_set_int(o, MIB_CONDITION, worst);
    log_data(o);
    return 0;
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
