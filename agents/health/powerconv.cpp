// Converters are remembered (condition, redundancy) by number without a
// limit, and all of them count in the summary. The summary is written
// before the converters are read, so it follows them one poll late.
#include "agents/health/powerconv.h"

#include <string>
#include <vector>

#include "agents/health/devices.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "agents/health/traptext.h"
#include "cdtpower.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"

namespace {

using conv_k = kit_kind<"health", "power_conv">;
using status_k = kit_kind<"health", "power_conv_status">;
// store sets all eight items; an item added to the catalogue stops the build here, since store has
// to set it too.
static_assert(conv_k::kind.index_len == 2 && conv_k::count == 8);
static_assert(status_k::kind.index_len == 0 && status_k::count == 2);
constexpr conv_k::number chassis_item = "vrnHePwrConvChassis";
constexpr conv_k::number slot_item = "vrnHePwrConvSlot";
constexpr conv_k::number socket_item = "vrnHePwrConvSocket";
constexpr const char *STATUS_NAME = "health/power_conv_status";

enum { UNKNOWN = POWER_CONV_UNKNOWN, NO = 2, YES = 3 };   // presence and redundancy
constexpr int CONDITION_ITEMS[] = {chassis_item.index, slot_item.index, socket_item.index};
constexpr int REDUNDANCY_ITEMS[] = {chassis_item.index};

// The trap of a converter's new condition.
constexpr status_rule condition_rules[] = {
    {COND_DEGRADED, TRAP_HE_POWER_CONV_DEGRADED},
    {COND_FAILED, TRAP_HE_POWER_CONV_FAILED},
};
static_assert(rules_have_fixed_texts(condition_rules));

// A converter's values, unknown until its commands answer.
struct conv_values {
    int32_t chassis, index;
    int32_t present = UNKNOWN, slot = 0, socket = 0, redundant = UNKNOWN, group = 0, condition = COND_OTHER;
};

void store(kit_object<conv_k> o, const conv_values &v) {
    o.set(chassis_item, v.chassis);
    o.set("vrnHePwrConvIndex", v.index);
    o.set("vrnHePwrConvPresent", v.present);
    o.set(slot_item, v.slot);
    o.set(socket_item, v.socket);
    o.set("vrnHePwrConvRedundant", v.redundant);
    o.set("vrnHePwrConvRedundantGroupId", v.group);
    o.set("vrnHePwrConvCondition", v.condition);
}

// This module's part of the agent's state.
power_conv_module &st() { return he().power_conv; }

// n counts from 1 and must not be 0. Missing entries up to n are added with default values, so
// memory_of(3) on an empty list makes three. Growing may move the entries, and a reference from an
// earlier call is then no longer valid.
power_conv_memory &memory_of(int n) {
    if (st().converters.size() < size_t(n)) st().converters.resize(n);
    return st().converters[n - 1];
}

std::string object_file(int chassis, int n) {
    return "power_conv." + std::to_string(chassis) + "." + std::to_string(n);
}

}  // namespace

int power_conv_status_update() {
    kit_object<status_k> o;
    if (st().status_first) {
        o = kit_object<status_k>(cat_create_obj(&obj_list, status_k::kind, health_obj_path("power_conv_status").c_str()));
        // Cleared only once the object exists, so a failed creation is tried again at the next
        // call.
        if (o) st().status_first = false;
    } else {
        o = kit_object<status_k>(find_obj(&obj_list, 0, STATUS_NAME));
    }
    if (!o) return -1;
    // Starting at OK, an empty list gives OK, as at the first poll, where the list has just been
    // cleared. A higher condition value counts as worse.
    int worst = COND_OK;
    for (const power_conv_memory &r : st().converters)
        if (r.condition > worst) worst = r.condition;
    o.set("vrnHePowerConverterSupported", YES);
    o.set("vrnHePowerConverterCondition", worst);
    return log_data(o.obj());
}

int power_conv_read(int chassis, int n, bool first) {
    const std::string file = object_file(chassis, n);
    const kit_object<conv_k> o(first ? cat_create_obj(&obj_list, conv_k::kind, health_obj_path(file.c_str()).c_str())
                                     : find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str()));
    if (!o) return -1;
    conv_values v{chassis, n};
    // Puts the unknown values in first. If a command below fails, the object in memory keeps them,
    // while the remembered condition and redundancy stay as they were.
    store(o, v);

    cdt_conv_location where{};
    // The command numbers converters from 0: n = 1 asks for unit 0.
    if (cdt_ask(CDT_CONV_LOCATION, uint8_t(n - 1), &where, sizeof where) == -1) return -1;
    if (where.valid) {
        v.slot = where.slot;
        v.socket = where.socket;
    }
    cdt_unit_status s{};
    if (cdt_ask(CDT_CONV_STATUS, uint8_t(n - 1), &s, sizeof s) == -1) return -1;
    if (s.valid) {
        const uint32_t g = le32(s.group);
        v.present = (s.flags & UNIT_PRESENT) ? YES : NO;
        v.redundant = (s.flags & UNIT_REDUNDANT) ? YES : NO;
        v.group = int32_t(g >> CONV_GROUP_SHIFT & CONV_FIELD_MASK);
        // An absent converter keeps COND_OTHER. A faulty one is degraded when its minimum-working
        // field is 1 and failed otherwise, so a field of 2 gives COND_FAILED.
        if (s.flags & UNIT_PRESENT)
            v.condition = !(s.flags & UNIT_FAULT) ? COND_OK
                           : (g >> CONV_MIN_WORKING_SHIFT & CONV_FIELD_MASK) == 1 ? COND_DEGRADED
                                                                                 : COND_FAILED;
    } else {
        v.present = NO;
    }
    store(o, v);

    power_conv_memory &m = memory_of(n);
    // Comes after store, so the trap's chassis, slot and socket are the current ones, and before m
    // is updated, as the old condition is needed.
    if (const status_rule *r = rule_fired(condition_rules, m.condition, v.condition))
        send_trap(o.obj(), CONDITION_ITEMS, 3, rule_text(*r), r->trap);
    // Redundancy lost: no longer redundant after a poll that knew it was.
    if (v.redundant == NO && m.redundancy != NO && m.redundancy != UNKNOWN)
        send_trap(o.obj(), REDUNDANCY_ITEMS, 1, mib_cat_fixed_text(TRAP_HE_POWER_CONV_LOST_REDUNDANCY),
                  TRAP_HE_POWER_CONV_LOST_REDUNDANCY);
    // A failed read returns before this and keeps the older values, so the next good read is
    // compared with them and can still raise the trap.
    m.condition = v.condition;
    m.redundancy = v.redundant;
    log_data(o.obj());
    return 0;
}

// A summary call that gives -1 fails the step; another non-zero result or no support is a quiet 0.
int power_conv_poll() {
    if (st().first_poll) st().converters.clear();
    cdt_conv_summary sum{};
    const int rc = cdt_call(CDT_CONV_SUMMARY, 0, &sum, sizeof sum);
    if (rc == -1) return -1;
    if (rc != 0 || sum.supported == 0) return 0;
    power_conv_status_update();
    // The results are ignored, so one converter that cannot be read does not keep the others from
    // being read.
    for (int n = 1; n <= sum.count; ++n) power_conv_read(0, n, st().first_poll);
    // Not reached while the summary reports no support, so the objects are made at the first poll
    // that does report it.
    st().first_poll = false;
    return 0;
}

