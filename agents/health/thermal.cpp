#include "agents/health/thermal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agents/health/degraded_action.h"
#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "agents/health/tempsensor.h"
#include "agents/health/traptext.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "firmware/ev.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"

namespace {

using thermal_k = kit_kind<"health", "thermal">;
using redundant_fan_k = kit_kind<"health", "redundantfan">;
static_assert(thermal_k::kind.index_len == 0 && thermal_k::count == 5);

constexpr thermal_k::number condition_item = "vrnHeThermalCondition";
constexpr thermal_k::number action_item = "vrnHeThermalDegradedAction";
constexpr thermal_k::number temp_item = "vrnHeThermalTempStatus";
constexpr thermal_k::number system_fans_item = "vrnHeThermalSystemFanStatus";
constexpr thermal_k::number cpu_fans_item = "vrnHeThermalCpuFanStatus";

constexpr const char *THERMAL_NAME = "health/thermal";
constexpr uint8_t THERMAL_SHUTDOWN_BIT = 0x01; // byte 4: set by the firmware
constexpr uint8_t SHUTDOWN_REPORTED = 0xFA;    // byte 4 with bits 0 and 2 cleared

constexpr uint32_t TEMP_FAILED_BIT = 0x80;     // temperature status word
constexpr uint16_t CMD_FAN_SUMMARY = 351;
constexpr uint16_t CMD_SENSOR_SUMMARY = 251;
constexpr int REDUNDANT_FAN_CPU_LOCALE = 4;

struct thermal_rule : status_rule {
    bool carries_action;      // the trap names thermal's degraded action
    bool shutdown_line;       // "The system will be shutdown." when the action is 3
};

// One table per watched status; the statuses are checked in this order,
// temperature first.
constexpr thermal_rule temp_rules[] = {
    {{COND_FAILED, TRAP_HE_TEMP_FAILED}, false, false},
    {{COND_DEGRADED, TRAP_HE_TEMP_DEGRADED}, true, true},
    {{COND_OK, TRAP_HE_TEMP_OK}, false, false},
};
constexpr thermal_rule system_fan_rules[] = {
    {{COND_FAILED, TRAP_HE_SYSTEM_FAN_FAILED}, true, true},
    {{COND_DEGRADED, TRAP_HE_SYSTEM_FAN_DEGRADED}, false, true},
    {{COND_OK, TRAP_HE_SYSTEM_FAN_OK}, false, false},
};
constexpr thermal_rule cpu_fan_rules[] = {
    {{COND_FAILED, TRAP_HE_CPU_FAN_FAILED}, false, false},
    {{COND_OK, TRAP_HE_CPU_FAN_OK}, false, false},
};
static_assert(rules_have_fixed_texts(temp_rules) && rules_have_fixed_texts(system_fan_rules) &&
              rules_have_fixed_texts(cpu_fan_rules));
constexpr std::span<const thermal_rule> trap_rules[WATCH_COUNT] = {temp_rules, system_fan_rules, cpu_fan_rules};
constexpr const char *SHUTDOWN_LINE = "The system will be shutdown.\n";

// This module's part of the agent's state.
thermal_state &st() { return he().thermal; }

bool health_hardware() { return (he().vars.csm_status & 1u) != 0 || he().vars.capabilities != 0; }

// A status value that the trap rules keep: unknown (1) is never kept, and
// neither is a degraded processor fan, which the rules have no trap for.
bool kept(thermal_watched w, int v) { return v != COND_OTHER && !(w == WATCH_CPU_FANS && v == COND_DEGRADED); }

int worst_of(bool failed, bool degraded, bool ok) {
    return failed ? COND_FAILED : degraded ? COND_DEGRADED : ok ? COND_OK : COND_OTHER;
}

// Item 0: failed or degraded from any status (a degraded processor fan
// excepted), ok only when all three are ok.
int thermal_condition(int temp, int system_fans, int cpu_fans) {
    if (temp == COND_FAILED || system_fans == COND_FAILED || cpu_fans == COND_FAILED) return COND_FAILED;
    if (temp == COND_DEGRADED || system_fans == COND_DEGRADED) return COND_DEGRADED;
    if (temp == COND_OK && system_fans == COND_OK && cpu_fans == COND_OK) return COND_OK;
    return COND_OTHER;
}

// The start-up check: a thermal shutdown that the firmware recorded is
// reported once and marked as reported.
void report_previous_shutdown() {
    uint8_t ev[XVHCSM_SIZE] = {};
    uint32_t len = sizeof ev;
    if (ev_read(XVHCSM, ev, &len) != 0) return;
    if (ev[4] & THERMAL_SHUTDOWN_BIT)
        send_trap(nullptr, nullptr, 0, mib_cat_fixed_text(TRAP_HE_AFTER_THERMAL_SHUTDOWN),
                  TRAP_HE_AFTER_THERMAL_SHUTDOWN);
    ev[4] &= SHUTDOWN_REPORTED;
    const uint32_t out = XVHCSM_SIZE;
    ev_write(XVHCSM, ev, &out);  // a failed write is noticed at the next start
}

void send_status_traps(kit_object<thermal_k> o, const int current[WATCH_COUNT]) {
    if (!st().evaluated) {
        // The start state is recorded, not reported. A status not known yet
        // stays unrecorded until it is.
        for (int w = 0; w < WATCH_COUNT; ++w)
            if (kept(thermal_watched(w), current[w])) st().reported[w] = current[w];
        st().evaluated = true;
        return;
    }
    const bool shut_down = o.get(action_item) == ACTION_SHUT_DOWN;
    for (int w = 0; w < WATCH_COUNT; ++w) {
        const int now = current[w];
        int &last = st().reported[w];
        const thermal_rule *r = rule_fired(trap_rules[w], last, now);
        if (!r) continue;
        const bool first_known = last == -1;
        last = now;
        // Ok after a status that was never known is no return to normal.
        if (first_known && now == COND_OK) continue;
        char text[256];
        std::snprintf(text, sizeof text, "%s%s", rule_text(*r), r->shutdown_line && shut_down ? SHUTDOWN_LINE : "");
        const int items[] = {action_item.index};
        if (r->carries_action) send_trap(o.obj(), items, 1, text, r->trap);
        else send_trap(nullptr, nullptr, 0, text, r->trap);
    }
}

int32_t int_value(const void *value, int len) {
    int32_t v = 0;
    std::memcpy(&v, value, len < 4 ? (len > 0 ? len : 0) : 4);
    return v;
}

// The condition item of a redundant fan's file, or -1 when the file cannot
// be read; *cpu tells whether it cools a processor.
int redundant_fan_condition(int fan, bool *cpu) {
    const std::string file = "redundantfan.1." + std::to_string(fan);
    mib_obj *img = read_obj(health_obj_path(file.c_str()).c_str());
    if (!img) return -1;
    const kit_object<redundant_fan_k> f(img);
    int result = -1;
    if (f) {
        *cpu = f.get("vrnHeFltTolFanLocale") == REDUNDANT_FAN_CPU_LOCALE;
        result = f.get("vrnHeFltTolFanCondition");
    }
    std::free(img);
    return result;
}

// The worst condition of the temperature sensors; 1 when they cannot all
// be read.
int sensors_status() {
    const int count = cdt_unit_count(CMD_SENSOR_SUMMARY, 3);
    if (count < 0) return COND_OTHER;
    bool failed = false, degraded = false, ok = false;
    for (int n = 1; n <= count; ++n) {
        temp_sensor rec;
        if (temp_sensor_read(&rec, n) == -1) return COND_OTHER;
        failed |= rec.condition == COND_FAILED;
        degraded |= rec.condition == COND_DEGRADED;
        ok |= rec.condition == COND_OK;
    }
    return worst_of(failed, degraded, ok);
}

}  // namespace

int temp_status() {
    if (he().vars.probe_result[PROBE_TEMPERATURE] == 0) return sensors_status();
    uint32_t word = 0;
    if (he().devices.ccsm < 0 || csm_temp_status(he().devices.ccsm, &word) < 0) return COND_OTHER;
    if (word == 0) return COND_OK;
    return (word & TEMP_FAILED_BIT) ? COND_FAILED : COND_DEGRADED;
}

int system_fan_status() {
    if (he().vars.probe_result[PROBE_REDUNDANT_FAN] == 0) return fan_group_status(0);
    uint32_t word = 0;
    if (he().devices.ccsm < 0 || csm_fan_status(he().devices.ccsm, &word) < 0) return COND_OTHER;
    if (word == 0) return COND_OK;
    return (word & he().vars.fan_masks.required) ? COND_FAILED : COND_DEGRADED;
}

int cpu_fan_status() {
    if (he().vars.probe_result[PROBE_REDUNDANT_FAN] == 0) return fan_group_status(1);
    uint32_t word = 0;
    if (he().devices.ccsm < 0 || csm_fan_status(he().devices.ccsm, &word) < 0) return COND_OTHER;
    return (word & he().vars.fan_masks.cpu) ? COND_FAILED : COND_OK;
}

int fan_group_status(int cpu_fans) {
    if (he().vars.probe_result[PROBE_REDUNDANT_FAN] != 0) return COND_OTHER;
    const int count = cdt_unit_count(CMD_FAN_SUMMARY, 4);
    if (count < 0) return COND_OTHER;
    bool failed = false, degraded = false;
    for (int fan = 1; fan <= count; ++fan) {
        bool cpu = false;
        const int c = redundant_fan_condition(fan, &cpu);
        // A fan whose state cannot be read leaves the group's state unknown.
        if (c == -1) return COND_OTHER;
        if (cpu != (cpu_fans != 0)) continue;
        failed |= c == COND_FAILED;
        degraded |= c == COND_DEGRADED;
    }
    return worst_of(failed, degraded, true);
}

int thermal_poll() {
    kit_object<thermal_k> o;
    if (st().first_poll) {
        st().first_poll = false;
        report_previous_shutdown();
        set_callback callbacks[thermal_k::count] = {};
        callbacks[action_item.index] = thermal_set_action;
        o = kit_object<thermal_k>(
            cat_create_obj(&obj_list, thermal_k::kind, health_obj_path("thermal").c_str(), 0, callbacks));
        if (!o) return -1;
        if (!health_hardware()) {
            for (thermal_k::number it : {condition_item, action_item, temp_item, system_fans_item, cpu_fans_item})
                o.set(it, COND_OTHER);
            he().objects.write(o.obj(), write_rule::always);
            return 0;
        }
    } else {
        if (!health_hardware()) return 0;
        o = kit_object<thermal_k>(find_obj(&obj_list, 0, THERMAL_NAME));
        if (!o) return -1;
    }

    const int current[WATCH_COUNT] = {temp_status(), system_fan_status(), cpu_fan_status()};
    o.set(action_item, degraded_action_get());
    o.set(temp_item, current[WATCH_TEMP]);
    o.set(system_fans_item, current[WATCH_SYSTEM_FANS]);
    o.set(cpu_fans_item, current[WATCH_CPU_FANS]);
    const int condition = thermal_condition(current[WATCH_TEMP], current[WATCH_SYSTEM_FANS], current[WATCH_CPU_FANS]);
    o.set(condition_item, condition);
    report_component(condition, COMP_THERMAL, &st().component_marker);

    he().objects.write(o.obj(), write_rule::on_change);
    send_status_traps(o, current);
    return 0;
}

int thermal_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    if (item->item_index != action_item.index) return -1;
    const int action = degraded_action_get();
    std::memcpy(item_value(item), &action, sizeof action);
    const int32_t v = int_value(value, len);
    if ((v != ACTION_CARRY_ON && v != ACTION_SHUT_DOWN) || action == ACTION_UNKNOWN) return -1;
    if (phase != 2) return 0;
    uint8_t ev[XVHCSM_SIZE] = {};
    uint32_t in = sizeof ev;
    if (ev_read(XVHCSM, ev, &in) != 0) return -1;
    // Only the action's bit changes: the firmware keeps its own in the rest.
    ev[0] = uint8_t((ev[0] & ~ACTION_BIT) | (v == ACTION_SHUT_DOWN ? ACTION_BIT : 0));
    const uint32_t out = XVHCSM_SIZE;
    if (ev_write(XVHCSM, ev, &out) != 0) return -1;
    std::memcpy(item_value(item), &v, sizeof v);
    return 0;
}

