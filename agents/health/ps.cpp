// Each supply's object is made when the supply is first seen, so a supply
// that the summary reports only later, or one that a failed read kept from
// the first pass, gets its object then. A supply's trap state starts when
// it is first read: an absent one gives no trap then, a degraded or failed
// one does.
#include "agents/health/ps.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "agents/health/devices.h"
#include "agents/health/eventrec.h"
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

using ps_k = kit_kind<"health", "ps">;
static_assert(ps_k::kind.index_len == 2 && ps_k::count == 14);
constexpr ps_k::number chassis_item = "vrnHeFltTolPowerSupplyChassis";
constexpr ps_k::text model_item = "vrnHeFltTolPowerSupplyModel";
constexpr ps_k::text serial_item = "vrnHeFltTolPowerSupplySerialNumber";
constexpr ps_k::text firmware_rev_item = "vrnHeFltTolPowerSupplyFirmwareRev";
static_assert(model_item.size == sizeof ps_record::model);
static_assert(serial_item.size == sizeof ps_record::serial);
static_assert(firmware_rev_item.size == sizeof ps_record::firmware_rev);

enum { ABSENT = 2, PRESENT_YES = PS_PRESENT };         // presence
enum { NOT_REDUNDANT = 2, REDUNDANT_YES = 3 };  // redundancy and hot-plug
constexpr int TRAPPED_SUPPLIES = 20;            // supplies above get objects but no traps

constexpr int SUPPLY_ITEMS[] = {chassis_item.index, ps_k::number("vrnHeFltTolPowerSupplyBay").index};

// The trap a supply's new presence or condition raises.
constexpr status_rule presence_rules[] = {
    {PRESENT_YES, TRAP_HE_PS_INSERTED},
    {ABSENT, TRAP_HE_PS_REMOVED},
};
constexpr status_rule condition_rules[] = {
    {COND_DEGRADED, TRAP_HE_PS_DEGRADED},
    {COND_FAILED, TRAP_HE_PS_FAILED},
};
static_assert(rules_have_fixed_texts(presence_rules) && rules_have_fixed_texts(condition_rules));
constexpr int REDUNDANCY_ITEMS[] = {chassis_item.index};

// This module's part of the agent's state.
ps_module &st() { return he().ps; }

// A driver text of a fixed field: up to its first NUL, at most the field.
void copy_text(char *to, size_t room, const char *from, size_t field) {
    const size_t n = strnlen(from, field < room - 1 ? field : room - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

std::string object_name(int chassis, int bay) {
    return "ps." + std::to_string(chassis) + "." + std::to_string(bay);
}

// The supply's object, made when it does not exist yet.
kit_object<ps_k> supply_object(int chassis, int bay) {
    const std::string file = object_name(chassis, bay);
    if (mib_obj *o = find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str()))
        return kit_object<ps_k>(o);
    return kit_object<ps_k>(cat_create_obj(&obj_list, ps_k::kind, health_obj_path(file.c_str()).c_str()));
}

void store(kit_object<ps_k> o, const ps_record &r) {
    o.set(chassis_item, r.chassis);
    o.set("vrnHeFltTolPowerSupplyBay", r.bay);
    o.set("vrnHeFltTolPowerSupplyPresent", r.present);
    o.set("vrnHeFltTolPowerSupplyCondition", r.condition);
    o.set("vrnHeFltTolPowerSupplyStatus", r.status);
    o.set("vrnHeFltTolPowerSupplyMainVoltage", r.voltage);
    o.set("vrnHeFltTolPowerSupplyCapacityUsed", r.capacity_used);
    o.set("vrnHeFltTolPowerSupplyCapacityMaximum", r.capacity_max);
    o.set("vrnHeFltTolPowerSupplyRedundant", r.redundant);
    o.set_text(model_item, r.model);
    o.set_text(serial_item, r.serial);
    o.set_raw("vrnHeFltTolPowerSupplyAutoRev", r.auto_rev, sizeof r.auto_rev);
    o.set("vrnHeFltTolPowerSupplyHotPlug", r.hot_plug);
    o.set_text(firmware_rev_item, r.firmware_rev);
}

// A change of `*last` to `now` sends the trap of its new value, if any.
void edge(mib_obj *o, int now, int *last, std::span<const status_rule> rules) {
    if (const status_rule *r = rule_fired(rules, *last, now)) send_trap(o, SUPPLY_ITEMS, 2, rule_text(*r), r->trap);
    *last = now;
}

// The edge-triggered traps of supply `index`.
void supply_traps(mib_obj *o, int index, const ps_record &r) {
    if (index >= TRAPPED_SUPPLIES) return;
    if (st().supplies.size() <= size_t(index)) st().supplies.resize(index + 1);
    ps_supply_state &s = st().supplies[index];
    if (!s.seen) {
        s = {true, r.present, COND_OK};
    }
    edge(o, r.present, &s.presence, presence_rules);
    edge(o, r.condition, &s.condition, condition_rules);
}

}  // namespace

int power_supply_summary(int *count, int *redundancy) {
    cdt_ps_summary r{};
    if (cdt_ask(CDT_PS_SUMMARY, 0, &r, sizeof r) != 0 || r.supported == 0) return -1;
    *count = r.count;
    *redundancy = r.redundant;
    return 0;
}

int power_supply_probe() {
    int count = 0, redundancy = 0;
    return power_supply_summary(&count, &redundancy);
}

int power_supply_read(ps_record *out, int index, int redundancy) {
    cdt_ps_presence presence{};
    cdt_ps_info info{};
    if (cdt_ask(CDT_PS_PRESENCE, uint8_t(index), &presence, sizeof presence) != 0 ||
        cdt_ask(CDT_PS_INFO, uint8_t(index), &info, sizeof info) != 0)
        return -1;
    ps_record r;
    r.bay = index + 1;
    r.status = 1;
    r.present = presence.present ? PRESENT_YES : ABSENT;
    if (r.present == ABSENT) {
        r.condition = COND_OTHER;
        r.redundant = 1;
        r.hot_plug = 1;
        *out = r;
        return 0;
    }
    r.condition = severity_to_condition(info.severity);
    if (r.condition > COND_OK) r.status = info.status + 2;
    r.voltage = int32_t(le32(info.main_voltage) / 1000u);
    r.capacity_used = int32_t(le32(info.capacity_used) / 1000u);
    r.capacity_max = int32_t(le32(info.capacity_max) / 1000u);
    r.redundant = redundancy ? REDUNDANT_YES : NOT_REDUNDANT;
    copy_text(r.model, sizeof r.model, info.model, sizeof info.model);
    copy_text(r.serial, sizeof r.serial, info.serial, sizeof info.serial);
    std::memcpy(r.auto_rev, info.revision, sizeof r.auto_rev);
    if (info.revision[3] || info.revision[4])
        std::snprintf(r.firmware_rev, sizeof r.firmware_rev, "%u.%u", info.revision[3], info.revision[4]);

    cdt_unit_status flags{};
    if (cdt_ask(CDT_PS_STATUS, uint8_t(index), &flags, sizeof flags) != 0) return -1;
    if (flags.valid) {
        const uint8_t f = flags.flags;
        r.present = (f & UNIT_PRESENT) ? PRESENT_YES : ABSENT;
        r.redundant = (f & UNIT_REDUNDANT) ? REDUNDANT_YES : NOT_REDUNDANT;
        if (f & UNIT_PRESENT) {
            const int by_flags = !(f & UNIT_FAULT) ? COND_OK : (f & UNIT_REDUNDANT) ? COND_DEGRADED : COND_FAILED;
            if (by_flags > r.condition) r.condition = by_flags;
            if ((f & UNIT_FAULT) || r.condition > COND_OK) r.status = info.status ? info.status + 2 : 2;
        } else {
            r.condition = COND_OTHER;
        }
    }

    cdt_hot_plug hot{};
    if (cdt_ask(CDT_PS_HOT_PLUG, uint8_t(index), &hot, sizeof hot) != 0) return -1;
    r.hot_plug = (hot.flags & 1) ? REDUNDANT_YES : NOT_REDUNDANT;
    *out = r;
    return 0;
}

int power_supply_poll() {
    int count = 0, redundancy = 0;
    if (power_supply_summary(&count, &redundancy) != 0) return 0;
    if (!st().summary_seen) {
        st().summary_seen = true;
        st().redundancy = redundancy;
    }
    mib_obj *last = nullptr;
    for (int j = 0; j < count; ++j) {
        ps_record r;
        // A failed read ends the pass quietly: the supplies handled so far
        // are written, and the next poll reads them all again.
        if (power_supply_read(&r, j, redundancy) != 0) return 0;
        const kit_object<ps_k> o = supply_object(r.chassis, r.bay);
        if (!o) return -1;
        store(o, r);
        log_data(o.obj());
        supply_traps(o.obj(), j, r);
        last = o.obj();
    }
    // The trap names the last supply of this pass; a pass that handled no
    // supply sends it without a carrier object.
    if (redundancy != st().redundancy && redundancy == 0)
        send_trap(last, REDUNDANCY_ITEMS, last ? 1 : 0, mib_cat_fixed_text(TRAP_HE_PS_LOST_REDUNDANCY),
                  TRAP_HE_PS_LOST_REDUNDANCY);
    st().redundancy = redundancy;
    return 0;
}

