#include "agents/fibre/traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/fibre/objects.h"
#include "agents/fibre/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/traprules.h"
#include "mib/catalogue.h"

namespace {

constexpr uint8_t BAD_DATA_LOST = 3, BATTERY_FAILED = 4, PHYDRV_FAILED = 6;

// A change trap of one value: the value it fires on becoming (ANY_CHANGE:
// any change) and its trap, the counter of its carrier files, and the
// value above which a first report (nothing reported before, 0) traps too.
struct fca_trap_rule : status_rule {
    fca_carrier_counter counter;
    uint8_t first_report_above;
};

constexpr fca_trap_rule ctlr_rules[] = {{{ANY_CHANGE, TRAP_FCA_CTLR_STATUS}, CN_CTLR, 2}};
constexpr fca_trap_rule accel_rules[] = {{{ANY_CHANGE, TRAP_FCA_ACCEL_STATUS}, CN_ACCEL, 3}};
constexpr fca_trap_rule bad_data_rules[] = {{{BAD_DATA_LOST, TRAP_FCA_ACCEL_BAD_DATA}, CN_ACCEL, 0}};
constexpr fca_trap_rule battery_rules[] = {{{BATTERY_FAILED, TRAP_FCA_ACCEL_BATTERY}, CN_ACCEL, 0}};
constexpr fca_trap_rule logdrv_rules[] = {{{ANY_CHANGE, TRAP_FCA_LOGDRV_STATUS}, CN_LOGDRV, 2}};
// Before the first whole pass over the drives only a first report traps.
constexpr fca_trap_rule phydrv_rules[] = {{{ANY_CHANGE, TRAP_FCA_PHYDRV_STATUS}, CN_PHYDRV, 3}};
constexpr fca_trap_rule spare_rules[] = {{{ANY_CHANGE, TRAP_FCA_SPARE_STATUS}, CN_SPARE, 2}};
constexpr fca_trap_rule supply_rules[] = {{{ANY_CHANGE, TRAP_SS_POWER_SUPPLY_STATUS}, CN_SUPPLY, 3}};
constexpr fca_trap_rule ups_rules[] = {{{ANY_CHANGE, TRAP_SS_UPS_STATUS}, CN_UPS, 3}};
constexpr fca_trap_rule fan_rules[] = {{{ANY_CHANGE, TRAP_SS_FAN_MODULE_STATUS}, CN_FAN, 3}};
constexpr fca_trap_rule temp_rules[] = {{{ANY_CHANGE, TRAP_SS_TEMP_SENSOR_STATUS}, CN_TEMP, 2}};

// The rule a change from `last` to `now` fires, a first report only above
// the rule's value for it; null when none.
const fca_trap_rule *fired(std::span<const fca_trap_rule> rules, uint8_t last, uint8_t now) {
    const fca_trap_rule *r = rule_fired(rules, last, now);
    return r && (last != 0 || now > r->first_report_above) ? r : nullptr;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// One value of a carrier: a number (SIGNED item) or a text (STRING item,
// copied up to its end and cut to leave the item's terminating NUL).
struct carrier_value {
    carrier_value(int64_t v) : number(v) {}
    carrier_value(std::string v) : is_text(true), text(std::move(v)) {}
    bool is_text = false;
    int64_t number = 0;
    std::string text;
};

// Makes the rule's carrier object outside any list, with its items from
// the catalogue and these values in item order, writes it and sends the
// trap (results not looked at: a change is reported at most once). False
// when the carrier could not be made.
bool raise(const fca_trap_rule &rule, std::initializer_list<carrier_value> values, const std::string &text) {
    const mib_cat_carrier *def = mib_cat_carrier_find(rule.trap);
    if (!def || values.size() != def->items.size()) return false;
    uint16_t &counter = fca().traps.counters[rule.counter];
    const std::string path = fca_dir() + "/" + def->object + "." + std::to_string(counter);
    mib_obj *obj = cat_create_items_obj(nullptr, def->items, def->index_len > 0, path.c_str());
    if (!obj) {
        log_printf(stdout, "can't create trap obj  path=%s\n", path.c_str());
        return false;
    }
    ++counter;
    std::vector<int> items;
    for (const carrier_value &v : values) {
        const int pos = int(items.size());
        if (v.is_text) obj_set_text(obj, pos, v.text.c_str());
        else obj_set_int(obj, pos, int32_t(v.number));
        items.push_back(pos);
    }
    log_data(obj);
    send_trap(obj, items.data(), int(items.size()), text.c_str(), rule.trap);
    std::free(obj);
    return true;
}

// Checks one value: when a rule fired, `raise_it` raises its trap (false:
// its carrier could not be made, the value keeps its last report); then
// the last reported value moves on.
template <class Raise>
bool check(uint8_t &last, uint8_t now, const fca_trap_rule *fired_rule, Raise raise_it) {
    if (fired_rule && !raise_it(*fired_rule)) return false;
    last = now;
    return true;
}

bool ctlr_trap(fca_ctlr &c) {
    return check(c.last_status, c.status, fired(ctlr_rules, c.last_status, c.status), [&](const fca_trap_rule &r) {
        return raise(r, {c.chassis.str(), c.time, c.io_slot, c.status, c.model, c.serial.str(), c.accel.memory},
                     format("Array Controller Status Change. Status is now: %d\n", c.status));
    });
}

bool accel_traps(fca_ctlr &c) {
    struct fca_accel &a = c.accel;
    // The lost-data and battery traps share their items; their texts are fixed.
    static_assert(mib_cat_trap_text(TRAP_FCA_ACCEL_BAD_DATA) && mib_cat_trap_text(TRAP_FCA_ACCEL_BATTERY));
    auto battery_trap = [&](const fca_trap_rule &r) {
        return raise(r, {a.chassis.str(), a.time, a.io_slot, c.model, a.serial.str(), a.memory},
                     mib_cat_trap_text(r.trap));
    };
    return check(a.last_status, a.status, fired(accel_rules, a.last_status, a.status),
                 [&](const fca_trap_rule &r) {
                     return raise(r,
                                  {a.chassis.str(), a.time, a.io_slot, a.status, c.model, a.serial.str(), a.memory,
                                   a.error},
                                  format("Accelerator Board Status Change, Status is now %d\n", a.status));
                 }) &&
           check(a.last_bad_data, a.bad_data, fired(bad_data_rules, a.last_bad_data, a.bad_data), battery_trap) &&
           check(a.last_battery, a.battery, fired(battery_rules, a.last_battery, a.battery), battery_trap);
}

bool logdrv_trap(fca_logdrv &q) {
    return check(q.last_status, q.status, fired(logdrv_rules, q.last_status, q.status), [&](const fca_trap_rule &r) {
        return raise(r, {q.chassis.str(), q.time, q.number, q.status},
                     format("Logical drive status changes. Status is now %d\n", q.status));
    });
}

// What a drive told about itself: from the tree, or for a failed drive
// from the object it published before the failure (the objects of this
// poll are written after the traps).
struct drive_identity {
    int64_t bus, bay, failure;
    std::string model, serial, firmware;
};

using phy_k = fca_kind<"phy">;

std::string obj_text(kit_object<phy_k> o, phy_k::text it) {
    const char *v = static_cast<const char *>(item_value(&o.record(it)));
    return std::string(v, strnlen(v, it.size));
}

drive_identity identity_of(const fca_box &b, const fca_phydrv &d) {
    if (d.status == PHYDRV_FAILED) {
        const std::string path = fca_dir() + "/" + fca_indexed("phy", b.id, d.bay);
        if (const kit_object<phy_k> o(fca_find_object(path)); o) {
            return {o.get("vrnFcaPhyDrvBusNumber"), o.get("vrnFcaPhyDrvBay"), o.get("vrnFcaPhyDrvFailureCode"),
                    obj_text(o, "vrnFcaPhyDrvModel"), obj_text(o, "vrnFcaPhyDrvSerialNum"),
                    obj_text(o, "vrnFcaPhyDrvFWRev")};
        }
        log_printf(stdout, "can't find the object path = %s\n", path.c_str());
    }
    return {d.bus, d.bay_number, d.failure, d.model.str(), d.serial.str(), d.firmware.str()};
}

bool phydrv_trap(const fca_box &b, fca_phydrv &d) {
    const fca_trap_rule *r = rule_fired(phydrv_rules, d.last_status, d.status);
    if (r && !fca().traps.phydrv_pass_done && !(d.last_status == 0 && d.status > r->first_report_above)) r = nullptr;
    return check(d.last_status, d.status, r, [&](const fca_trap_rule &fired_rule) {
        const drive_identity id = identity_of(b, d);
        return raise(fired_rule,
                     {d.chassis.str(), d.time, id.bus, id.bay, d.status, id.model, id.serial, id.firmware,
                      id.failure},
                     format("Physical Drive Status Change. Status is now %d for physical drive on bus %d\n",
                            d.status, int(int32_t(id.bus))));
    });
}

bool spare_trap(struct fca_spare &s) {
    return check(s.last_status, s.status, fired(spare_rules, s.last_status, s.status), [&](const fca_trap_rule &r) {
        return raise(r, {s.chassis.str(), s.time, s.bus, s.bay_number, s.status},
                     format("Spare Drive Status Change. Status is now %d\n", s.status));
    });
}

// The storage-system carriers carry the box's chassis name and time.
bool supply_traps(const fca_box &b, fca_ps &ps) {
    return check(ps.last_status, ps.status, fired(supply_rules, ps.last_status, ps.status),
                 [&](const fca_trap_rule &r) {
                     return raise(r,
                                  {b.chassis.str(), b.time, ps.bay, ps.status, ps.serial.str(),
                                   ps.board_revision.str(), ps.firmware.str()},
                                  format("Storage system power supply status changed to %d.\n", ps.status));
                 }) &&
           check(ps.last_ups, ps.ups, fired(ups_rules, ps.last_ups, ps.ups), [&](const fca_trap_rule &r) {
               return raise(r, {b.chassis.str(), b.time, ps.bay, ps.ups},
                            format("Storage system power supply UPS status changed to %d.\n", ps.ups));
           });
}

bool fan_trap(const fca_box &b, fca_fan &f) {
    return check(f.last_status, f.status, fired(fan_rules, f.last_status, f.status), [&](const fca_trap_rule &r) {
        return raise(r, {b.chassis.str(), b.time, f.location, f.status, f.serial.str(), f.board_revision.str()},
                     format("Storage system fan status changed to %d.\n", f.status));
    });
}

bool temp_trap(const fca_box &b, fca_temp &t) {
    return check(t.last_status, t.status, fired(temp_rules, t.last_status, t.status), [&](const fca_trap_rule &r) {
        return raise(r, {b.chassis.str(), b.time, t.location, t.status, t.current},
                     format("Storage system temperature sensor status changed to %d.\n", t.status));
    });
}

// One kind's pass over every box; false as soon as one check fails.
template <class Each>
bool each_box(fca_list &list, Each each) {
    for (auto &box : list.boxes)
        if (!each(*box)) return false;
    return true;
}

}  // namespace

void fca_traps_check(fca_list &list) {
    each_box(list, [](fca_box &b) {
        for (auto &c : b.ctlr)
            if (c && !ctlr_trap(*c)) return false;
        return true;
    });
    each_box(list, [](fca_box &b) {
        for (auto &c : b.ctlr)
            if (c && !accel_traps(*c)) return false;
        return true;
    });
    each_box(list, [](fca_box &b) {
        for (auto &q : b.logdrvs)
            if (!logdrv_trap(q)) return false;
        return true;
    });
    const bool drives_done = each_box(list, [](fca_box &b) {
        for (auto &d : b.phydrvs) {
            if (!phydrv_trap(b, d)) return false;
            d.monitor_read = false;
        }
        return true;
    });
    if (drives_done) fca().traps.phydrv_pass_done = true;
    each_box(list, [](fca_box &b) {
        for (auto &s : b.spares) {
            if (!spare_trap(s)) return false;
            s.updated = false;
        }
        return true;
    });
}

void fca_ss_traps_check(fca_list &list) {
    each_box(list, [](fca_box &b) {
        for (auto &ps : b.ps)
            if (!supply_traps(b, ps)) return false;
        return true;
    });
    each_box(list, [](fca_box &b) { return fan_trap(b, b.fan); });
    each_box(list, [](fca_box &b) {
        for (auto &t : b.temp)
            if (!temp_trap(b, t)) return false;
        return true;
    });
}
