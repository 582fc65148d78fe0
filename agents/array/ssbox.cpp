/*
 * Turns the stored bus-parameter replies of the controller being visited into storage box objects.
 * refresh_storage_boxes picks the buses that report a box, and fill_storage_box decodes fan,
 * temperature, side panel and power supply from presence and failure bits, compares them with what
 * is remembered per slot and bus, and publishes the object with the traps that fired. No command
 * is sent from here, so the replies must already be in place when the walk begins.
 */
#include "agents/array/ssbox.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "common/log.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "mib/condition.h"

namespace {

using box_k = kit_kind<"stsys", "ss">;
static_assert(box_k::count == 16 && kind_data_size(box_k::kind) == 114);
constexpr box_k::number FAN{"vrnSsBoxFanStatus"}, TEMP{"vrnSsBoxTempStatus"}, SIDE_PANEL{"vrnSsBoxSidePanelStatus"},
    POWER_SUPPLY{"vrnSsBoxFltTolPwrSupplyStatus"};

// Bus-parameter reply offsets: the inquiry-like identity, then the flags.
enum : unsigned {
    // The description occupies bytes 25 to 31, the tail of the 16-byte model field at 16 to 31, so
    // the model text contains it too.
    R_VENDOR = 8, R_MODEL = 16, R_DESCRIPTION = 25, R_FW_REV = 32, R_FAILURES = 107, R_TEMPERATURE = 108,
    R_PRESENCE = 109, R_FAN_DEGRADED = 131, R_BOARD_REV = 133,
};
constexpr unsigned VENDOR_LEN = 8, MODEL_LEN = 16, DESCRIPTION_LEN = 7, FW_REV_LEN = 4;
enum : uint8_t {
    FAIL_FAN = 1, FAIL_SIDE_PANEL = 4, FAIL_POWER_SUPPLY = 8,
    TEMP_DEGRADED = 1, TEMP_FAILED = 2,
    HAS_FAN = 1, HAS_TEMPERATURE = 2, HAS_SIDE_PANEL = 4, HAS_POWER_SUPPLY = 8,
};
enum : int { FAN_OK = 2, FAN_FAILED = 3, FAN_NONE = 4, FAN_DEGRADED = 5 };
enum : int { TEMP_OK = 2, TEMP_IS_DEGRADED = 3, TEMP_IS_FAILED = 4, TEMP_UNSENSED = 5 };
enum : int { PANEL_IN_PLACE = 2, PANEL_REMOVED = 3, PANEL_UNSENSED = 4 };
enum : int { PS_OK = 2, PS_DEGRADED = 3, PS_UNSENSED = 5 };

// The change traps, each with its text (node, slot, bus number): any new
// fan status; a temperature or side panel that is sensed; a power supply
// that became degraded.
struct box_rule : status_rule {
    const char *format;
};
constexpr box_rule fan_rules[] = {
    {{ANY_CHANGE, TRAP_SS_FAN_STATUS},
     "Fan Status Change, device: %s, slot number: %d, bus number: %d.\nStorage system fan status changed to %s\n"},
};
// There is no rule for TEMP_UNSENSED, so losing the sensor raises no trap.
constexpr box_rule temperature_rules[] = {
    {{TEMP_IS_FAILED, TRAP_SS_TEMP_FAILED},
     "Storage System Temperature Failure, device: %s, slot number: %d, bus number: %d.\nStorage system will be shut "
     "down.\n"},
    {{TEMP_IS_DEGRADED, TRAP_SS_TEMP_DEGRADED},
     "Storage System Temperature Degraded, device: %s, slot number : %d, bus number: %d.\nTemperature is outside of "
     "normal range.\n"},
    {{TEMP_OK, TRAP_SS_TEMP_OK},
     "Varnel Storage System, device: %s, slot number: %d, bus number: %d.\nStorage system temperature OK.\n"},
};
constexpr box_rule side_panel_rules[] = {
    {{PANEL_REMOVED, TRAP_SS_SIDE_PANEL_REMOVED},
     "Storage System side panel is removed, device: %s, slot number: %d, bus number: %d.\n"},
    {{PANEL_IN_PLACE, TRAP_SS_SIDE_PANEL_IN_PLACE},
     "Storage System side panel is in place, device: %s, slot number : %d, bus number: %d.\n"},
};
constexpr box_rule power_supply_rules[] = {
    {{PS_DEGRADED, TRAP_SS_POWER_SUPPLY_DEGRADED},
     "Storage System power supply condition has been set to degraded,\ndevice: %s, slot number: %d, bus number: "
     "%d.\n"},
};

// Up to n characters from r, stopping at a NUL.
std::string chars(const uint8_t *r, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n && r[i]; ++i) s += char(r[i]);
    return s;
}

int fan_of(const uint8_t *r, const char **text) {
    // Presence is tested first, since without a fan the other bits say nothing about one. Failure
    // outranks degradation: with both bits set the fan is failed. The comma expression stores the
    // text and returns the status.
    if (!(r[R_PRESENCE] & HAS_FAN)) return *text = "noFan.", FAN_NONE;
    if (r[R_FAILURES] & FAIL_FAN) return *text = "Failed.", FAN_FAILED;
    if (r[R_FAN_DEGRADED] & 1) return *text = "degraded.", FAN_DEGRADED;
    return *text = "OK.", FAN_OK;
}
int temperature_of(const uint8_t *r) {
    if (!(r[R_PRESENCE] & HAS_TEMPERATURE)) return TEMP_UNSENSED;
    if (r[R_TEMPERATURE] & TEMP_DEGRADED) return TEMP_IS_DEGRADED;
    if (r[R_TEMPERATURE] & TEMP_FAILED) return TEMP_IS_FAILED;
    return TEMP_OK;
}
int side_panel_of(const uint8_t *r) {
    if (!(r[R_PRESENCE] & HAS_SIDE_PANEL)) return PANEL_UNSENSED;
    return r[R_FAILURES] & FAIL_SIDE_PANEL ? PANEL_REMOVED : PANEL_IN_PLACE;
}
int power_supply_of(const uint8_t *r) {
    if (!(r[R_PRESENCE] & HAS_POWER_SUPPLY)) return PS_UNSENSED;
    return r[R_FAILURES] & FAIL_POWER_SUPPLY ? PS_DEGRADED : PS_OK;
}

int total_bays(uint8_t c) {
    // One character encodes the count: '8' gives 56 - 48 = 8, and 'A' or 'a' gives 65 - 55 = 10.
    const int u = std::toupper(c);
    return u > 0x40 ? u - 55 : u - 48;
}
int placement(uint8_t c) { return c == 'I' ? 2 : c == 'E' ? 3 : 1; }
int duplex(const uint8_t *t) {
    // Looks at the last two of the seven description characters.
    if (t[5] == 'D' && t[6] == 'T') return 3;
    if (t[5] == 'D' && t[6] == 'B') return 4;
    return t[6] == ' ' ? 2 : 1;
}

int box_condition(int fan, int temp, int panel, int ps) {
    // Tested from worst to mildest, so a failed fan beats a removed panel. Parts that are absent
    // or not sensed do not worsen the condition.
    if (temp == TEMP_IS_FAILED || fan == FAN_FAILED) return COND_FAILED;
    if (temp == TEMP_IS_DEGRADED || ps == PS_DEGRADED || panel == PANEL_REMOVED || fan == FAN_DEGRADED)
        return COND_DEGRADED;
    return COND_OK;
}

}  // namespace

// Creates without looking for an existing object; from pass 3 on fill_storage_box does that search
// before it calls this.
mib_obj *new_storage_box_object(int nb) { return arx().objects.create(box_k::kind, {ctlr_index_of(ctx_slot()), nb}); }

int refresh_storage_boxes(uint8_t pass) {
    const array_state &st = arx();
    unsigned buses = st.r.identify[IDC_BUS_COUNT];
    // Only the first buses' replies are kept (the identification says so).
    if (buses > ARX_BUS_REPLIES) buses = ARX_BUS_REPLIES;
    for (unsigned k = 0; k < buses; ++k) {
        if (st.r.bus_param[k][BUSP_BOX_PRESENT] != 1) continue;
        // Replies are indexed from 0 but buses are numbered from 1, so reply 0 belongs to bus 1. A
        // failing box is logged here and the result stays 0, which is why the family table has no
        // message for this step.
        if (fill_storage_box(pass, int(k + 1), st.r.bus_param[k]) != 0)
            log_printf(stderr, "Can't get storage subsystem info., device: %s, slot: %d, bus number: %d\n",
                       ctx_node(), ctx_slot(), int(k + 1));
    }
    return 0;
}

int fill_storage_box(uint8_t pass, int nb, const uint8_t *r) {
    // The greatest bus number equals ARX_BUS_REPLIES, so it must be below ARX_BOX_BUSES to pass
    // the range check and index the per-bus memory.
    static_assert(ARX_BUS_REPLIES < ARX_BOX_BUSES);
    if (nb < 1 || nb >= ARX_BOX_BUSES) return -1;
    if (pass == 1) return 0;
    if (pass == 2) return new_storage_box_object(nb) ? 0 : -1;
    array_state &st = arx();
    const int slot = ctx_slot();
    const int x = ctlr_index_of(slot);
    kit_object<box_k> o = st.objects.find<box_k>({x, nb});
    // A box that appears after the objects were made gets one now.
    if (!o && !(o = kit_object<box_k>(new_storage_box_object(nb)))) return -1;
    box_memory &m = st.boxes[slot];
    std::vector<kit_trap> traps;
    // The trap of a rule that fired, carrying `item`: its text gets the
    // node, the slot, the bus number and (the fan's) the status text.
    auto raise = [&](const box_rule *rule, const box_k::number &item, const char *status = "") {
        if (!rule) return;
        char text[256];
        std::snprintf(text, sizeof text, rule->format, ctx_node(), slot, nb, status);
        traps.push_back({{item.index}, text, rule->trap});
    };

    o.set("vrnSsBoxCntlrIndex", slot);
    o.set("vrnSsBoxBusIndex", nb);
    o.set_text("vrnSsBoxSerialNumber", "");
    const uint8_t *t = r + R_DESCRIPTION;
    char *box_text = st.drives[slot].box_text;
    // Copied raw, NULs included, unlike the texts that go through chars().
    for (unsigned i = 0; i < DESCRIPTION_LEN; ++i) box_text[i] = char(t[i]);
    // The character '0' (48) gives version 1, and '1' gives 2.
    o.set("vrnSsBoxBackPlaneVersion", int(t[0]) - 47);
    o.set("vrnSsBoxTotalBays", total_bays(t[2]));
    o.set("vrnSsBoxPlacement", placement(t[3]));
    o.set("vrnSsBoxDuplexOption", duplex(t));
    // Read as a signed byte: 0xFF is shown as -1.
    o.set("vrnSsBoxBoardRevision", int8_t(r[R_BOARD_REV]));
    o.set_text("vrnSsBoxModel", chars(r + R_MODEL, MODEL_LEN));
    o.set_text("vrnSsBoxFWRev", chars(r + R_FW_REV, FW_REV_LEN));
    o.set_text("vrnSsBoxVendor", chars(r + R_VENDOR, VENDOR_LEN));

    const char *fan_text;
    const int fan = fan_of(r, &fan_text);
    o.set(FAN, fan);
    // Pass 3 seeds the memory with the present reading, so the first refresh raises no fan trap;
    // later passes compare with the poll before.
    if (pass == 3) m.fan[nb] = uint8_t(fan);
    raise(rule_fired(fan_rules, m.fan[nb], fan), FAN, fan_text);
    m.fan[nb] = uint8_t(fan);

    const int temp = temperature_of(r);
    o.set(TEMP, temp);
    // The memory moves only when a rule fires. A sensor that goes from OK to unsensed and back to
    // OK therefore still finds OK remembered and raises no second trap. The side panel below works
    // the same way.
    if (const box_rule *rule = rule_fired(temperature_rules, m.temperature[nb], temp)) {
        raise(rule, TEMP);
        m.temperature[nb] = uint8_t(temp);
    }

    const int panel = side_panel_of(r);
    o.set(SIDE_PANEL, panel);
    if (const box_rule *rule = rule_fired(side_panel_rules, m.side_panel[nb], panel)) {
        raise(rule, SIDE_PANEL);
        m.side_panel[nb] = uint8_t(panel);
    }

    const int ps = power_supply_of(r);
    o.set(POWER_SUPPLY, ps);
    if (pass == 3) m.power_supply[nb] = uint8_t(ps);
    // OK has no rule but must be remembered, or a supply that recovers and degrades again would
    // raise no new trap. An unsensed supply leaves the last sensed state in place.
    if (ps != PS_UNSENSED) {
        raise(rule_fired(power_supply_rules, m.power_supply[nb], ps), POWER_SUPPLY);
        m.power_supply[nb] = uint8_t(ps);
    }

    const int cond = box_condition(fan, temp, panel, ps);
    o.set("vrnSsBoxCondition", cond);
    st.mem[slot].box_condition[nb] = uint8_t(cond);
    return st.objects.publish(o.obj(), write_rule::on_change, traps);
}
