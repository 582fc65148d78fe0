#include "agents/fibre/traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "mib/catalogue.h"

namespace {

constexpr uint8_t T_CTLR = 2, T_ACCEL = 3, T_LOGDRV = 2, T_SPARE = 2, T_SUPPLY = 3, T_UPS = 3, T_FAN = 3, T_TEMP = 2;
constexpr uint8_t BAD_DATA_LOST = 3, BATTERY_FAILED = 4, PHYDRV_FIRST_POLL_ABOVE = 3, PHYDRV_FAILED = 6;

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

// Makes the trap's carrier object outside any list, with its items from
// the catalogue and these values in item order, writes it and sends the
// trap (results not looked at: a change is reported at most once). False
// when the carrier could not be made.
bool raise(int trap_id, fca_carrier_counter counter, std::initializer_list<carrier_value> values, const std::string &text) {
    const mib_cat_carrier *def = mib_cat_carrier_find(trap_id);
    if (!def || values.size() != def->items.size()) return false;
    const std::string path = fca_dir() + "/" + def->object + "." + std::to_string(fca().traps.counters[counter]);
    mib_obj *obj = cat_create_items_obj(nullptr, def->items, def->index_len > 0, path.c_str());
    if (!obj) {
        log_printf(stdout, "can't create trap obj  path=%s\n", path.c_str());
        return false;
    }
    ++fca().traps.counters[counter];
    std::vector<int> items;
    for (const carrier_value &v : values) {
        const int pos = int(items.size());
        if (v.is_text) obj_set_text(obj, pos, v.text.c_str());
        else obj_set_int(obj, pos, int32_t(v.number));
        items.push_back(pos);
    }
    log_data(obj);
    send_trap(obj, items.data(), int(items.size()), text.c_str(), trap_id);
    std::free(obj);
    return true;
}

// Checks one value: when `due`, `raise_it` raises the trap (false: its
// carrier could not be made, the value keeps its last report); then the
// last reported value moves on.
template <class Raise>
bool check(uint8_t &last, uint8_t now, bool due, Raise raise_it) {
    if (due && !raise_it()) return false;
    last = now;
    return true;
}

bool ctlr_trap(fca_ctlr &c) {
    return check(c.last_status, c.status, fca_status_trap_due(c.last_status, c.status, T_CTLR), [&] {
        return raise(TRAP_FCA_CTLR_STATUS, CN_CTLR,
                     {c.chassis.str(), c.time, c.io_slot, c.status, c.model, c.serial.str(), c.accel.memory},
                     format("Array Controller Status Change. Status is now: %d\n", c.status));
    });
}

bool accel_traps(fca_ctlr &c) {
    struct fca_accel &a = c.accel;
    // The lost-data and battery traps share their items; their texts are fixed.
    static_assert(mib_cat_trap_text(TRAP_FCA_ACCEL_BAD_DATA) && mib_cat_trap_text(TRAP_FCA_ACCEL_BATTERY));
    auto battery_trap = [&](int trap_id) {
        return raise(trap_id, CN_ACCEL, {a.chassis.str(), a.time, a.io_slot, c.model, a.serial.str(), a.memory},
                     mib_cat_trap_text(trap_id));
    };
    return check(a.last_status, a.status, fca_status_trap_due(a.last_status, a.status, T_ACCEL),
                 [&] {
                     return raise(TRAP_FCA_ACCEL_STATUS, CN_ACCEL,
                                  {a.chassis.str(), a.time, a.io_slot, a.status, c.model, a.serial.str(), a.memory,
                                   a.error},
                                  format("Accelerator Board Status Change, Status is now %d\n", a.status));
                 }) &&
           check(a.last_bad_data, a.bad_data, a.bad_data != a.last_bad_data && a.bad_data == BAD_DATA_LOST,
                 [&] { return battery_trap(TRAP_FCA_ACCEL_BAD_DATA); }) &&
           check(a.last_battery, a.battery, a.battery != a.last_battery && a.battery == BATTERY_FAILED,
                 [&] { return battery_trap(TRAP_FCA_ACCEL_BATTERY); });
}

bool logdrv_trap(fca_logdrv &q) {
    return check(q.last_status, q.status, fca_status_trap_due(q.last_status, q.status, T_LOGDRV), [&] {
        return raise(TRAP_FCA_LOGDRV_STATUS, CN_LOGDRV, {q.chassis.str(), q.time, q.number, q.status},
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

std::string obj_text(const mib_obj *o, int pos) {
    const mib_item *it = obj_items(o) + pos;
    const char *v = static_cast<const char *>(item_value(it));
    return std::string(v, strnlen(v, it->max_size));
}

drive_identity identity_of(const fca_box &b, const fca_phydrv &d) {
    if (d.status == PHYDRV_FAILED) {
        const std::string path = fca_dir() + "/" + fca_indexed("phy", b.id, d.bay);
        if (const mib_obj *o = fca_find_object(path)) {
            const mib_cat_kind &phy = *mib_cat_kind_find("fca", "phy");
            auto pos = [&](const char *item) { return mib_cat_item_index(phy, item); };
            return {obj_get_int(o, pos("vrnFcaPhyDrvBusNumber")), obj_get_int(o, pos("vrnFcaPhyDrvBay")),
                    obj_get_int(o, pos("vrnFcaPhyDrvFailureCode")), obj_text(o, pos("vrnFcaPhyDrvModel")),
                    obj_text(o, pos("vrnFcaPhyDrvSerialNum")), obj_text(o, pos("vrnFcaPhyDrvFWRev"))};
        }
        log_printf(stdout, "can't find the object path = %s\n", path.c_str());
    }
    return {d.bus, d.bay_number, d.failure, d.model.str(), d.serial.str(), d.firmware.str()};
}

bool phydrv_trap(const fca_box &b, fca_phydrv &d) {
    const bool due = fca().traps.phydrv_pass_done ? d.status != d.last_status
                                      : d.status != d.last_status && d.last_status == 0 &&
                                            d.status > PHYDRV_FIRST_POLL_ABOVE;
    return check(d.last_status, d.status, due, [&] {
        const drive_identity id = identity_of(b, d);
        return raise(TRAP_FCA_PHYDRV_STATUS, CN_PHYDRV,
                     {d.chassis.str(), d.time, id.bus, id.bay, d.status, id.model, id.serial, id.firmware,
                      id.failure},
                     format("Physical Drive Status Change. Status is now %d for physical drive on bus %d\n",
                            d.status, int(int32_t(id.bus))));
    });
}

bool spare_trap(struct fca_spare &s) {
    return check(s.last_status, s.status, fca_status_trap_due(s.last_status, s.status, T_SPARE), [&] {
        return raise(TRAP_FCA_SPARE_STATUS, CN_SPARE, {s.chassis.str(), s.time, s.bus, s.bay_number, s.status},
                     format("Spare Drive Status Change. Status is now %d\n", s.status));
    });
}

// The storage-system carriers carry the box's chassis name and time.
bool supply_traps(const fca_box &b, fca_ps &ps) {
    return check(ps.last_status, ps.status, fca_status_trap_due(ps.last_status, ps.status, T_SUPPLY),
                 [&] {
                     return raise(TRAP_SS_POWER_SUPPLY_STATUS, CN_SUPPLY,
                                  {b.chassis.str(), b.time, ps.bay, ps.status, ps.serial.str(),
                                   ps.board_revision.str(), ps.firmware.str()},
                                  format("Storage system power supply status changed to %d.\n", ps.status));
                 }) &&
           check(ps.last_ups, ps.ups, fca_status_trap_due(ps.last_ups, ps.ups, T_UPS), [&] {
               return raise(TRAP_SS_UPS_STATUS, CN_UPS, {b.chassis.str(), b.time, ps.bay, ps.ups},
                            format("Storage system power supply UPS status changed to %d.\n", ps.ups));
           });
}

bool fan_trap(const fca_box &b, fca_fan &f) {
    return check(f.last_status, f.status, fca_status_trap_due(f.last_status, f.status, T_FAN), [&] {
        return raise(TRAP_SS_FAN_MODULE_STATUS, CN_FAN,
                     {b.chassis.str(), b.time, f.location, f.status, f.serial.str(), f.board_revision.str()},
                     format("Storage system fan status changed to %d.\n", f.status));
    });
}

bool temp_trap(const fca_box &b, fca_temp &t) {
    return check(t.last_status, t.status, fca_status_trap_due(t.last_status, t.status, T_TEMP), [&] {
        return raise(TRAP_SS_TEMP_SENSOR_STATUS, CN_TEMP, {b.chassis.str(), b.time, t.location, t.status, t.current},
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
