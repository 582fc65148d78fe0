// In the newer form the driver gives each fan's redundancy group (member
// flag, minimum working fans, group number) and the poll works out the
// conditions and partners; in the older form the driver gives them.
#include "agents/health/redundantfan.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "agents/health/devices.h"
#include "agents/health/eventrec.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "agents/health/traptext.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

using fan_k = kit_kind<"health", "redundantfan">;
// A fan's record is the object's data area.
static_assert(fan_k::packed_size == sizeof(fan_record));
static_assert(offsetof(fan_record, condition) == fan_k::number("vrnHeFltTolFanCondition").offset);
// The items the fan's traps carry: chassis and index, the first alone.
constexpr int TRAP_ITEMS[] = {fan_k::number("vrnHeFltTolFanChassis").index,
                              fan_k::number("vrnHeFltTolFanIndex").index};

enum : uint16_t { CMD_SUMMARY = 351, CMD_OLDER = 352, CMD_FORM = 353, CMD_DETAILS = 356 };
enum { YES = REDUNDANT_FAN_PRESENT, NO = 2, NOT_KNOWN = 1 };
constexpr uint32_t SUMMARY_SIZE = 4;
constexpr int CHASSIS = 1;
constexpr int TRAPPED_FANS = REDUNDANT_FAN_TRAPPED;   // fans whose trap state is kept
constexpr int MAX_FANS = REDUNDANT_FAN_MAX;      // the summary's count is one byte
constexpr int LAST_GROUP = 254;

// This module's part of the agent's state.
redundant_fan_state &st() { return he().redundant_fan; }

std::string fan_name(int n) {
    return std::string(fan_k::kind.object) + "." + std::to_string(CHASSIS) + "." + std::to_string(n);
}

// The traps of a fan's new presence and of its new condition.
constexpr status_rule presence_rules[] = {
    {YES, TRAP_HE_FAN_INSERTED},
    {NO, TRAP_HE_FAN_REMOVED},
};
constexpr status_rule condition_rules[] = {
    {COND_FAILED, TRAP_HE_FAN_FAILED},
    {COND_DEGRADED, TRAP_HE_FAN_DEGRADED},
};
static_assert(rules_have_fixed_texts(presence_rules) && rules_have_fixed_texts(condition_rules));
static_assert(mib_cat_fixed_text(TRAP_HE_FAN_LOST_REDUNDANCY) != nullptr);

// A fan's object: the one of the list, or a new one the first time the
// fan is seen (also after a first pass that a failed read cut short).
mib_obj *fan_obj(int n) {
    const std::string file = fan_name(n);
    mib_obj *o = find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str());
    if (!o) o = cat_create_items_obj(&obj_list, fan_k::kind.items, false, health_obj_path(file.c_str()).c_str());
    return o;
}

int store(int n, const fan_record &rec) {
    mib_obj *o = fan_obj(n);
    if (!o) return -1;
    std::memcpy(obj_data(o), &rec, sizeof rec);
    log_data(o);
    return 0;
}

void group_rules(fan_record *fans, int count) {
    for (int i = 0; i < count; ++i)
        if (!st().groups[i].member && fans[i].present == YES) fans[i].condition = st().groups[i].failed ? COND_FAILED : COND_OK;
    int unvisited = 0;
    for (int i = 0; i < count; ++i) unvisited += st().groups[i].member;
    for (int g = 0; g <= LAST_GROUP && unvisited > 0; ++g) {
        int members[MAX_FANS], n = 0;
        for (int i = 0; i < count; ++i)
            if (st().groups[i].member && st().groups[i].group == g) members[n++] = i;
        if (n == 0) continue;
        unvisited -= n;
        int working = 0, last_failed = -1;
        for (int k = 0; k < n; ++k) {
            const int i = members[k];
            st().groups[i].lost = false;
            fans[i].partner = members[(k + 1) % n] + 1;
            if (fans[i].present != YES) continue;
            if (st().groups[i].failed) {
                fans[i].condition = COND_DEGRADED;
                last_failed = i;
            } else {
                fans[i].condition = COND_OK;
                ++working;
            }
        }
        if (last_failed >= 0 && working == 0) fans[last_failed].condition = COND_FAILED;
        if (working < st().groups[members[0]].minimum) st().groups[members[0]].lost = true;
    }
}

void send(mib_obj *o, int trap, int items) {
    char text[256];
    std::snprintf(text, sizeof text, "%s", mib_cat_trap_text(trap));
    send_trap(o, TRAP_ITEMS, items, text, trap);
}

// Whether fan i has lost its redundancy by the older form's rule: it is
// absent or not ok while its partner is there. -1 when the partner number
// is out of range.
int older_lost(const fan_record *fans, int count, int i) {
    const int p = fans[i].partner;
    if (p < 1 || p > count) return -1;
    return (fans[i].present != YES || fans[i].condition > COND_OK) && fans[p - 1].present == YES;
}

void send_traps(const fan_record *fans, int count) {
    for (int i = 0; i < count && i < TRAPPED_FANS; ++i) {
        redundant_fan_traps &t = st().traps[i];
        const fan_record &f = fans[i];
        mib_obj *o = find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + fan_name(i + 1)).c_str());
        if (!o) continue;
        if (!t.recorded) {
            // A fan's state when first seen is recorded, not reported.
            t = {true, f.condition, f.present, f.redundant != YES};
        }
        if (const status_rule *r = rule_fired(presence_rules, t.last_presence, f.present)) send(o, r->trap, 2);
        t.last_presence = f.present;
        if (const status_rule *r = rule_fired(condition_rules, t.last_condition, f.condition)) send(o, r->trap, 2);
        t.last_condition = f.condition;
        const int lost = st().newer_form ? (st().groups[i].member && st().groups[i].lost) : older_lost(fans, count, i);
        if (lost == -1) continue;
        if (lost) {
            if (!t.lost_reported) send(o, TRAP_HE_FAN_LOST_REDUNDANCY, 1);
            t.lost_reported = true;
        } else {
            t.lost_reported = false;
        }
    }
}

}  // namespace

int redundant_fan_read(fan_record *rec, int i) {
    const uint8_t unit = uint8_t(i);
    uint8_t form[7];
    if (cdt_ask(CMD_FORM, unit, form, sizeof form) != 0) return -1;
    if (form[0] != 0) {
        *rec = {CHASSIS, i + 1, 1, NOT_KNOWN, NOT_KNOWN, NOT_KNOWN, NOT_KNOWN, 0, COND_OTHER, NOT_KNOWN};
        if (form[3]) rec->type = form[4] == 1 ? 2 : 3;
        if (form[5]) rec->speed = form[6] == 2 ? 3 : 2;
        rec->hot_plug = form[1] & 0x04 ? YES : NO;
        uint8_t d[13];
        if (cdt_ask(CMD_DETAILS, unit, d, sizeof d) != 0) return -1;
        if (d[0]) {
            rec->locale = (d[7] & 0x1F) + 3;
            rec->present = d[1] & 0x01 ? YES : NO;
            rec->redundant = d[1] & 0x04 ? YES : NO;
            const uint32_t g = le32(d + 8);
            if (i < MAX_FANS) {
                redundant_fan_group &gi = st().groups[i];
                gi.member = (g >> 8) & 1;
                gi.minimum = int((g >> 9) & 0x1F);
                gi.group = int((g >> 14) & 0x1F);
                gi.failed = (d[1] & 0x02) != 0;
            }
        }
        st().newer_form = true;
        return 0;
    }
    uint8_t old[47];
    if (cdt_ask(CMD_OLDER, unit, old, sizeof old) != 0) return -1;
    const bool present = old[0] != 0;
    *rec = {CHASSIS,
            i + 1,
            old[10] == 255 ? 1 : old[10] + 3,
            present ? YES : NO,
            old[43] == 1 ? 2 : 3,
            old[44] == 2 ? 3 : 2,
            !present ? NOT_KNOWN : old[45] ? YES : NO,
            old[46],
            severity_to_condition(old[5]),
            NOT_KNOWN};
    if (!present) rec->speed = rec->type = rec->condition = NOT_KNOWN;
    return 0;
}

int redundant_fan_probe() { return cdt_unit_count(CMD_SUMMARY, SUMMARY_SIZE) >= 0 ? 0 : -1; }

int redundant_fan_poll() {
    const int count = cdt_unit_count(CMD_SUMMARY, SUMMARY_SIZE);
    if (count < 0) return 0;
    std::unique_ptr<fan_record[]> work(new (std::nothrow) fan_record[count > 0 ? count : 1]);
    if (!work) return -1;
    for (int i = 0; i < count; ++i) {
        if (redundant_fan_read(&work[i], i) != 0) return 0;   // the fans read so far keep their files
        if (store(i + 1, work[i]) != 0) return -1;
    }
    if (st().newer_form) {
        group_rules(work.get(), count);
        for (int i = 0; i < count; ++i)
            if (store(i + 1, work[i]) != 0) return -1;
    }
    send_traps(work.get(), count);
    return 0;
}

