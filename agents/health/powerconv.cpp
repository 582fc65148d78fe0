// Converters are remembered (condition, redundancy) by number without a
// limit, and all of them count in the summary. The summary is written
// before the converters are read, so it follows them one poll late.
#include "agents/health/powerconv.h"

#include <string>
#include <vector>

#include "agents/health/devices.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "cdtpower.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"

namespace {

constexpr const mib_cat_kind *conv_kind = mib_cat_kind_find(HEALTH_GROUP, "power_conv");
constexpr const mib_cat_kind *status_kind = mib_cat_kind_find(HEALTH_GROUP, "power_conv_status");
enum item { CHASSIS, INDEX, PRESENT, SLOT, SOCKET, REDUNDANT, GROUP, CONDITION, ITEM_COUNT };
static_assert(conv_kind->index_len == 2 && conv_kind->items.size() == ITEM_COUNT);
static_assert(mib_cat_item_index(*conv_kind, "vrnHePwrConvRedundantGroupId") == GROUP);
static_assert(mib_cat_item_index(*conv_kind, "vrnHePwrConvCondition") == CONDITION);
enum { SUPPORTED, SUMMARY_CONDITION };
static_assert(status_kind->index_len == 0 && status_kind->items.size() == 2);
static_assert(mib_cat_item_index(*status_kind, "vrnHePowerConverterCondition") == SUMMARY_CONDITION);
constexpr const char *STATUS_NAME = "health/power_conv_status";

enum { UNKNOWN = POWER_CONV_UNKNOWN, NO = 2, YES = 3 };   // presence and redundancy
constexpr int CONDITION_ITEMS[] = {CHASSIS, SLOT, SOCKET};
constexpr int REDUNDANCY_ITEMS[] = {CHASSIS};

// This module's part of the agent's state.
power_conv_module &st() { return he().power_conv; }

power_conv_memory &memory_of(int n) {
    if (st().converters.size() < size_t(n)) st().converters.resize(n);
    return st().converters[n - 1];
}

std::string object_file(int chassis, int n) {
    return "power_conv." + std::to_string(chassis) + "." + std::to_string(n);
}

}  // namespace

int power_conv_status_update() {
    mib_obj *o = nullptr;
    if (st().status_first) {
        o = cat_create_obj(&obj_list, *status_kind, health_obj_path("power_conv_status").c_str());
        if (o) st().status_first = false;
    } else {
        o = find_obj(&obj_list, 0, STATUS_NAME);
    }
    if (!o) return -1;
    int worst = COND_OK;
    for (const power_conv_memory &r : st().converters)
        if (r.condition > worst) worst = r.condition;
    obj_set_int(o, SUPPORTED, YES);
    obj_set_int(o, SUMMARY_CONDITION, worst);
    return log_data(o);
}

int power_conv_read(int chassis, int n, bool first) {
    const std::string file = object_file(chassis, n);
    mib_obj *o = first ? cat_create_obj(&obj_list, *conv_kind, health_obj_path(file.c_str()).c_str())
                       : find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str());
    if (!o) return -1;
    int32_t v[ITEM_COUNT] = {chassis, n, UNKNOWN, 0, 0, UNKNOWN, 0, COND_OTHER};
    for (int i = 0; i < ITEM_COUNT; ++i) obj_set_int(o, i, v[i]);

    cdt_conv_location where{};
    if (cdt_ask(CDT_CONV_LOCATION, uint8_t(n - 1), &where, sizeof where) == -1) return -1;
    if (where.valid) {
        v[SLOT] = where.slot;
        v[SOCKET] = where.socket;
    }
    cdt_unit_status s{};
    if (cdt_ask(CDT_CONV_STATUS, uint8_t(n - 1), &s, sizeof s) == -1) return -1;
    if (s.valid) {
        const uint32_t g = le32(s.group);
        v[PRESENT] = (s.flags & UNIT_PRESENT) ? YES : NO;
        v[REDUNDANT] = (s.flags & UNIT_REDUNDANT) ? YES : NO;
        v[GROUP] = int32_t(g >> CONV_GROUP_SHIFT & CONV_FIELD_MASK);
        if (s.flags & UNIT_PRESENT)
            v[CONDITION] = !(s.flags & UNIT_FAULT) ? COND_OK
                           : (g >> CONV_MIN_WORKING_SHIFT & CONV_FIELD_MASK) == 1 ? COND_DEGRADED
                                                                                 : COND_FAILED;
    } else {
        v[PRESENT] = NO;
    }
    for (int i = 0; i < ITEM_COUNT; ++i) obj_set_int(o, i, v[i]);

    power_conv_memory &m = memory_of(n);
    if (v[CONDITION] != m.condition) {
        if (v[CONDITION] == COND_DEGRADED)
            send_trap(o, CONDITION_ITEMS, 3, mib_cat_fixed_text(TRAP_HE_POWER_CONV_DEGRADED),
                      TRAP_HE_POWER_CONV_DEGRADED);
        else if (v[CONDITION] == COND_FAILED)
            send_trap(o, CONDITION_ITEMS, 3, mib_cat_fixed_text(TRAP_HE_POWER_CONV_FAILED), TRAP_HE_POWER_CONV_FAILED);
    }
    if (v[REDUNDANT] == NO && m.redundancy != NO && m.redundancy != UNKNOWN)
        send_trap(o, REDUNDANCY_ITEMS, 1, mib_cat_fixed_text(TRAP_HE_POWER_CONV_LOST_REDUNDANCY),
                  TRAP_HE_POWER_CONV_LOST_REDUNDANCY);
    m.condition = v[CONDITION];
    m.redundancy = v[REDUNDANT];
    log_data(o);
    return 0;
}

int power_conv_poll() {
    if (st().first_poll) st().converters.clear();
    cdt_conv_summary sum{};
    const int rc = cdt_call(CDT_CONV_SUMMARY, 0, &sum, sizeof sum);
    if (rc == -1) return -1;
    if (rc != 0 || sum.supported == 0) return 0;
    power_conv_status_update();
    for (int n = 1; n <= sum.count; ++n) power_conv_read(0, n, st().first_poll);
    st().first_poll = false;
    return 0;
}

