#include "agents/array/ssbox.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "common/catobj.h"
#include "common/log.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

constexpr const mib_cat_kind *box_kind = mib_cat_kind_find(STSYS_GROUP, "ss");
static_assert(box_kind->items.size() == 16 && kind_data_size(*box_kind) == 114);

enum box_item {
    B_CTLR, B_BUS, B_FAN, B_CONDITION, B_TEMP, B_SIDE_PANEL, B_POWER_SUPPLY, B_BACKPLANE, B_BAYS, B_PLACEMENT,
    B_DUPLEX, B_BOARD_REV, B_MODEL, B_FW_REV, B_VENDOR, B_SERIAL,
};
static_assert(mib_cat_item_index(*box_kind, "vrnSsBoxSerialNumber") == B_SERIAL);
static_assert(mib_cat_item_index(*box_kind, "vrnSsBoxFltTolPwrSupplyStatus") == B_POWER_SUPPLY);

// Bus-parameter reply offsets: the inquiry-like identity, then the flags.
enum : unsigned {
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

// Up to n characters from r, stopping at a NUL.
std::string chars(const uint8_t *r, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n && r[i]; ++i) s += char(r[i]);
    return s;
}

int fan_of(const uint8_t *r, const char **text) {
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
    const int u = std::toupper(c);
    return u > 0x40 ? u - 55 : u - 48;
}
int placement(uint8_t c) { return c == 'I' ? 2 : c == 'E' ? 3 : 1; }
int duplex(const uint8_t *t) {
    if (t[5] == 'D' && t[6] == 'T') return 3;
    if (t[5] == 'D' && t[6] == 'B') return 4;
    return t[6] == ' ' ? 2 : 1;
}

int box_condition(int fan, int temp, int panel, int ps) {
    if (temp == TEMP_IS_FAILED || fan == FAN_FAILED) return COND_FAILED;
    if (temp == TEMP_IS_DEGRADED || ps == PS_DEGRADED || panel == PANEL_REMOVED || fan == FAN_DEGRADED)
        return COND_DEGRADED;
    return COND_OK;
}

}  // namespace

mib_obj *new_storage_box_object(int nb) { return arx().objects.create(*box_kind, {ctlr_index_of(ctx_slot()), nb}); }

int refresh_storage_boxes(uint8_t pass) {
    const array_state &st = arx();
    unsigned buses = st.r.identify[IDC_BUS_COUNT];
    // Only the first buses' replies are kept (the identification says so).
    if (buses > ARX_BUS_REPLIES) buses = ARX_BUS_REPLIES;
    for (unsigned k = 0; k < buses; ++k) {
        if (st.r.bus_param[k][BUSP_BOX_PRESENT] != 1) continue;
        if (fill_storage_box(pass, int(k + 1), st.r.bus_param[k]) != 0)
            log_printf(stderr, "Can't get storage subsystem info., device: %s, slot: %d, bus number: %d\n",
                       ctx_node(), ctx_slot(), int(k + 1));
    }
    return 0;
}

int fill_storage_box(uint8_t pass, int nb, const uint8_t *r) {
    static_assert(ARX_BUS_REPLIES < ARX_BOX_BUSES);
    if (nb < 1 || nb >= ARX_BOX_BUSES) return -1;
    if (pass == 1) return 0;
    if (pass == 2) return new_storage_box_object(nb) ? 0 : -1;
    array_state &st = arx();
    const int slot = ctx_slot();
    const int x = ctlr_index_of(slot);
    mib_obj *o = arx().objects.find(*box_kind, {x, nb});
    // A box that appears after the objects were made gets one now.
    if (!o && !(o = new_storage_box_object(nb))) return -1;
    box_memory &m = st.boxes[slot];
    std::vector<kit_trap> traps;
    char text[256];

    obj_set_int(o, B_CTLR, slot);
    obj_set_int(o, B_BUS, nb);
    obj_set_text(o, B_SERIAL, "");
    const uint8_t *t = r + R_DESCRIPTION;
    char *box_text = st.drives[slot].box_text;
    for (unsigned i = 0; i < DESCRIPTION_LEN; ++i) box_text[i] = char(t[i]);
    obj_set_int(o, B_BACKPLANE, int(t[0]) - 47);
    obj_set_int(o, B_BAYS, total_bays(t[2]));
    obj_set_int(o, B_PLACEMENT, placement(t[3]));
    obj_set_int(o, B_DUPLEX, duplex(t));
    obj_set_int(o, B_BOARD_REV, int8_t(r[R_BOARD_REV]));
    obj_set_text(o, B_MODEL, chars(r + R_MODEL, MODEL_LEN).c_str());
    obj_set_text(o, B_FW_REV, chars(r + R_FW_REV, FW_REV_LEN).c_str());
    obj_set_text(o, B_VENDOR, chars(r + R_VENDOR, VENDOR_LEN).c_str());

    const char *fan_text;
    const int fan = fan_of(r, &fan_text);
    obj_set_int(o, B_FAN, fan);
    if (pass == 3) m.fan[nb] = uint8_t(fan);
    if (fan != m.fan[nb]) {
        std::snprintf(text, sizeof text,
                      "Fan Status Change, device: %s, slot number: %d, bus number: %d.\nStorage system fan status "
                      "changed to %s\n",
                      ctx_node(), slot, nb, fan_text);
        traps.push_back({{B_FAN}, text, TRAP_SS_FAN_STATUS});
    }
    m.fan[nb] = uint8_t(fan);

    const int temp = temperature_of(r);
    obj_set_int(o, B_TEMP, temp);
    if (temp != TEMP_UNSENSED && temp != m.temperature[nb]) {
        if (temp == TEMP_IS_FAILED) {
            std::snprintf(text, sizeof text,
                          "Storage System Temperature Failure, device: %s, slot number: %d, bus number: "
                          "%d.\nStorage system will be shut down.\n",
                          ctx_node(), slot, nb);
            traps.push_back({{B_TEMP}, text, TRAP_SS_TEMP_FAILED});
        } else if (temp == TEMP_IS_DEGRADED) {
            std::snprintf(text, sizeof text,
                          "Storage System Temperature Degraded, device: %s, slot number : %d, bus number: "
                          "%d.\nTemperature is outside of normal range.\n",
                          ctx_node(), slot, nb);
            traps.push_back({{B_TEMP}, text, TRAP_SS_TEMP_DEGRADED});
        } else {
            std::snprintf(text, sizeof text,
                          "Varnel Storage System, device: %s, slot number: %d, bus number: %d.\nStorage system "
                          "temperature OK.\n",
                          ctx_node(), slot, nb);
            traps.push_back({{B_TEMP}, text, TRAP_SS_TEMP_OK});
        }
        m.temperature[nb] = uint8_t(temp);
    }

    const int panel = side_panel_of(r);
    obj_set_int(o, B_SIDE_PANEL, panel);
    if (panel != PANEL_UNSENSED && panel != m.side_panel[nb]) {
        if (panel == PANEL_REMOVED) {
            std::snprintf(text, sizeof text,
                          "Storage System side panel is removed, device: %s, slot number: %d, bus number: %d.\n",
                          ctx_node(), slot, nb);
            traps.push_back({{B_SIDE_PANEL}, text, TRAP_SS_SIDE_PANEL_REMOVED});
        } else {
            std::snprintf(text, sizeof text,
                          "Storage System side panel is in place, device: %s, slot number : %d, bus number: %d.\n",
                          ctx_node(), slot, nb);
            traps.push_back({{B_SIDE_PANEL}, text, TRAP_SS_SIDE_PANEL_IN_PLACE});
        }
        m.side_panel[nb] = uint8_t(panel);
    }

    const int ps = power_supply_of(r);
    obj_set_int(o, B_POWER_SUPPLY, ps);
    if (pass == 3) m.power_supply[nb] = uint8_t(ps);
    if (ps != PS_UNSENSED) {
        if (ps != m.power_supply[nb] && ps == PS_DEGRADED) {
            std::snprintf(text, sizeof text,
                          "Storage System power supply condition has been set to degraded,\ndevice: %s, slot "
                          "number: %d, bus number: %d.\n",
                          ctx_node(), slot, nb);
            traps.push_back({{B_POWER_SUPPLY}, text, TRAP_SS_POWER_SUPPLY_DEGRADED});
        }
        m.power_supply[nb] = uint8_t(ps);
    }

    const int cond = box_condition(fan, temp, panel, ps);
    obj_set_int(o, B_CONDITION, cond);
    st.mem[slot].box_condition[nb] = uint8_t(cond);
    return arx().objects.publish(o, write_rule::on_change, traps);
}
