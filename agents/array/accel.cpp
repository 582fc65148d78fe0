// The array accelerator of the controller being visited, from its
// posted-write status reply: `arx/accel.<slot>` with the status, bad data
// and battery traps.
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "agents/array/ctlr.h"
#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/registry.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/condition.h"

namespace {

using accel_k = kit_kind<"arx", "accel">;
// The build stops here when the kind no longer has 12 fields or a data size of 304, so a changed
// definition is noticed before objects of another layout are written.
static_assert(accel_k::count == 12 && kind_data_size(accel_k::kind) == 304);
constexpr accel_k::number STATUS{"vrnDaAccelStatus"}, BAD_DATA{"vrnDaAccelBadData"}, BATTERY{"vrnDaAccelBattery"};

// Posted-write status reply offsets.
enum : unsigned {
    PW_READ_MEMORY = 4, PW_MEMORY = 6, PW_DISABLED = 8, PW_FLAGS = 32, PW_ERR_CODE = 36, PW_TOTAL_MEMORY = 38,
    PW_BATTERIES = 40, PW_BATTERY_WORD = 42, PW_READ_ERRS = 44, PW_WRITE_ERRS = 46, PW_FAILED_BATTERIES = 208,
    PW_SCALE = 217,
};
enum : uint32_t { F_ENABLED = 1, F_TEMP_DISABLED = 2, F_PERM_DISABLED = 4, F_BAD_DATA = 8 };
enum : int { ST_OTHER = 2, ST_ENABLED = 3, ST_TEMP_DISABLED = 4, ST_PERM_DISABLED = 5 };
enum : int { BAT_OK = 2, BAT_RECHARGING = 3, BAT_FAILED = 4, BAT_DEGRADED = 5, BAT_NOT_PRESENT = 6 };
constexpr int BAD_DATA_NONE = 2, BAD_DATA_SEEN = 3;

// The change traps: any new status or bad data value, and a battery
// status other than not present.
constexpr status_rule status_rules[] = {{ANY_CHANGE, TRAP_DA_ACCEL_STATUS}};
constexpr status_rule bad_data_rules[] = {{ANY_CHANGE, TRAP_DA_ACCEL_BAD_DATA}};
constexpr status_rule battery_rules[] = {
    {BAT_OK, TRAP_DA_ACCEL_BATTERY}, {BAT_RECHARGING, TRAP_DA_ACCEL_BATTERY},
    {BAT_FAILED, TRAP_DA_ACCEL_BATTERY}, {BAT_DEGRADED, TRAP_DA_ACCEL_BATTERY},
};

// Boards whose accelerator serial number is shown. The ids are compared whole, so a new board
// needs its own entry here.
constexpr uint32_t SERIAL_IDS[] = {0x5A4E4032, 0x5A4E4040, 0x5A4E4070, 0x5A4E4050, 0x5A4E4051, 0x5A4E4033};

// Gives a memory size from the 16-bit word at the offset. One scale byte serves all three sizes:
// with scale 10 a word of 16 becomes 16 * 1024 = 16384, with scale 0 it stays 16, and any other
// scale gives 0. The largest result, 65535 * 1024 = 67107840, still fits the signed field.
uint32_t scaled(const uint8_t *p, unsigned at) {
    const uint32_t v = le16(p + at);
    switch (p[PW_SCALE]) {
    case 0: return v;
    case 10: return v * 1024;
    default: return 0;
    }
}

// The flags are tested in order, so the enabled bit wins when a disabled bit is set as well. The
// text goes into the status trap and is set on every path.
int status_of(const uint8_t *p, const char **text) {
    const uint32_t f = le32(p + PW_FLAGS);
    if (f & F_ENABLED) return *text = "Enabled.", ST_ENABLED;
    if (f & F_TEMP_DISABLED) return *text = "Temporarily disabled.", ST_TEMP_DISABLED;
    if (f & F_PERM_DISABLED) return *text = "Permanently Disabled.", ST_PERM_DISABLED;
    *text = f == 0 && p[PW_DISABLED] == 1 ? "Disabled." : "Unknown Status.";
    // "Disabled." has no status value of its own: it differs from "Unknown Status." in the text
    // only, and accel_condition turns both into COND_OTHER.
    return ST_OTHER;
}

// The code word counts only while one of the two disabled flags is set; otherwise the result is 2,
// whatever the reply holds there. Codes 0 to 4 map to 3 to 7, but 5 maps to 12 because 8 to 11
// belong to codes 16 to 19. An unlisted code gives 1.
int error_code(const uint8_t *p) {
    if (!(le32(p + PW_FLAGS) & (F_TEMP_DISABLED | F_PERM_DISABLED))) return 2;
    switch (le16(p + PW_ERR_CODE)) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 5;
    case 3: return 6;
    case 4: return 7;
    case 5: return 12;
    case 16: return 8;
    case 17: return 9;
    case 18: return 10;
    case 19: return 11;
    default: return 1;
    }
}

// Rates the batteries by the share of bits set in the low four bits of two words. With 4
// batteries, 2 failed bits are 50 percent and give failed. One failed bit is 25 percent, which is
// not above the limit; then 3 bits in the other word (75 percent) give degraded and 2 bits (50
// percent) recharging.
int battery_of(const uint8_t *p, const char **text) {
    const unsigned k = le16(p + PW_BATTERIES);
    const unsigned f = unsigned(std::popcount(unsigned(le16(p + PW_FAILED_BATTERIES) & 0xF)));
    const unsigned r = unsigned(std::popcount(unsigned(le16(p + PW_BATTERY_WORD) & 0xF)));
    // Must come before the percentages, which divide by the battery count.
    if (k == 0) return *text = "NotPresent", BAT_NOT_PRESENT;
    if (f * 100 / k > 25) return *text = "Failed.", BAT_FAILED;
    if (f == 0) return *text = "OK.", BAT_OK;
    if (r * 100 / k > 74) return *text = "Degraded.", BAT_DEGRADED;
    return *text = "Recharging.", BAT_RECHARGING;
}

// The order sets the precedence: an unknown status hides even a failed battery, and failed wins
// over degraded. A battery that is not present does not lower the condition.
int accel_condition(int status, int battery, int bad_data) {
    if (status == ST_OTHER) return COND_OTHER;
    if (battery == BAT_FAILED || status == ST_PERM_DISABLED) return COND_FAILED;
    if (battery == BAT_RECHARGING || battery == BAT_DEGRADED || bad_data == BAD_DATA_SEEN ||
        status == ST_TEMP_DISABLED)
        return COND_DEGRADED;
    return COND_OK;
}

// Sets the baseline for the change traps in all slots, so a board that is already disabled at its
// first refresh raises a trap. Condition 0 is neither degraded nor failed, so controller_condition
// ignores the accelerator until fill_accel has stored a real value.
void reset_memory() {
    for (ctlr_memory &m : arx().mem) {
        m.board_status = 2;
        m.accel_status = ST_ENABLED;
        m.bad_data = BAD_DATA_NONE;
        m.battery = BAT_OK;
        m.accel_condition = 0;
    }
}

}  // namespace

mib_obj *new_accel_object(int slot) { return arx().objects.create(accel_k::kind, {slot}); }

int fill_accel(uint8_t pass) {
    array_state &st = arx();
    const poll_context &c = st.ctx;
    const int slot = c.slot;
    if (pass == 1) {
        reset_memory();
        return 0;
    }
    const bool has_ldrives = st.r.identify[IDC_LDRIVE_COUNT] != 0;
    if (pass == 2) {
        if (has_ldrives && !new_accel_object(slot)) {
            log_printf(stderr, "\nAccel initialization failed, device: %s, inst: %d\n", ctx_node(), slot);
            return -1;
        }
        return 0;
    }
    // Without logical drives nothing is looked up or created, and this is no error.
    if (!has_ldrives) return 0;
    // A controller that had no logical drive or no answer when the objects
    // were created gets its object at its first refresh.
    kit_object<accel_k> o = st.objects.find<accel_k>({slot});
    if (!o) o = kit_object<accel_k>(new_accel_object(slot));
    if (!o) {
        log_printf(stderr, "\nCan't find posted write obj: %s for device: %s\n",
                   kit_object_name(accel_k::kind, {slot}).c_str(), ctx_node());
        return -1;
    }
    if (!is_active_ctlr(slot)) {
        // The active controller of the pair reports the accelerator; the
        // object stays and is written again should this one become active.
        remove_obj_file(o.obj());
        st.objects.forget_shadow(o.obj());
        return 0;
    }
    ctlr_memory &m = st.mem[slot];
    const uint8_t *p = st.r.posted_write;
    std::vector<kit_trap> traps;
    char text[256];

    o.set("vrnDaAccelCntlrIndex", slot);
    const char *status_text;
    const int status = status_of(p, &status_text);
    o.set(STATUS, status);
    // The remembered status is compared before it is replaced; storing the new one first would
    // hide the change.
    if (const status_rule *r = rule_fired(status_rules, m.accel_status, status)) {
        std::snprintf(text, sizeof text, "Accelerator Board Status Change for device: %s, slot number: %d.\nStatus is now %s\n",
                      ctx_node(), slot, status_text);
        traps.push_back({{STATUS.index}, text, r->trap});
        m.accel_status = uint8_t(status);
    }
    o.set("vrnDaAccelMemory", int32_t(scaled(p, PW_MEMORY)));
    o.set("vrnDaAccelReadMemory", int32_t(scaled(p, PW_READ_MEMORY)));
    o.set("vrnDaAccelTotalMemory", int32_t(scaled(p, PW_TOTAL_MEMORY)));
    for (uint32_t id : SERIAL_IDS)
        if (id == c.board_id && st.slots[slot].subsys_text[1][0])
            o.set_text("vrnDaAccelSerialNumber", st.slots[slot].subsys_text[1]);

    // The mask binds tighter than the conditional operator, so this tests the one flag bit.
    const int bad = le32(p + PW_FLAGS) & F_BAD_DATA ? BAD_DATA_SEEN : BAD_DATA_NONE;
    o.set(BAD_DATA, bad);
    if (const status_rule *r = rule_fired(bad_data_rules, m.bad_data, bad)) {
        std::snprintf(text, sizeof text,
                      "Accelerator Board Bad Data, device: %s, slot number : %d.\nAccelerator lost battery power. "
                      "Data Loss possible.\n",
                      ctx_node(), slot);
        traps.push_back({{BAD_DATA.index}, text, r->trap});
        m.bad_data = uint8_t(bad);
    }
    o.set("vrnDaAccelErrCode", error_code(p));

    const char *battery_text;
    const int battery = battery_of(p, &battery_text);
    o.set(BATTERY, battery);
    if (const status_rule *r = rule_fired(battery_rules, m.battery, battery)) {
        std::snprintf(text, sizeof text,
                      "Accelerator Board Battery status change, device: %s, slot number: %d.\nBattery failed. Status: "
                      "%s.\n",
                      ctx_node(), slot, battery_text);
        traps.push_back({{BATTERY.index}, text, r->trap});
    }
    // Stored outside the rule test because a change to not present fires no trap but must still be
    // remembered. A battery that is OK, then not present, then OK again thus raises a trap on its
    // return.
    m.battery = uint8_t(battery);

    const int cond = accel_condition(status, battery, bad);
    o.set("vrnDaAccelCondition", cond);
    // controller_condition reads this value when it rolls up the controller.
    m.accel_condition = uint8_t(cond);
    o.set("vrnDaAccelReadErrs", le16(p + PW_READ_ERRS));
    o.set("vrnDaAccelWriteErrs", le16(p + PW_WRITE_ERRS));
    return st.objects.publish(o.obj(), write_rule::always, traps);
}
