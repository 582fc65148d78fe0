#include "agents/fibre/traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "agents/fibre/objects.h"
#include "agents/fibre/poll.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "mib/catalogue.h"

namespace {

// Carrier file counters. The storage-system carriers are numbered too, so
// that two changes of one kind in one poll each keep their own file until
// the Peer Manager has read it.
enum counter_kind { CN_CTLR, CN_ACCEL, CN_LOGDRV, CN_SPARE, CN_PHYDRV, CN_SUPPLY, CN_UPS, CN_FAN, CN_TEMP, CN_KINDS };

uint16_t counters[CN_KINDS] = {};
bool phydrv_pass_done = false;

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

// One trap's carrier object, made outside any list, its items from the
// catalogue, its values set by position; written, sent and freed by send.
class carrier {
public:
    carrier(int trap_id, counter_kind counter) : trap_(trap_id), def_(mib_cat_carrier_find(trap_id)) {
        if (!def_) return;
        const std::string path = fca_dir() + "/" + def_->object + "." + std::to_string(counters[counter]);
        obj_ = cat_create_items_obj(nullptr, def_->items, def_->index_len > 0, path.c_str());
        if (!obj_) {
            log_printf(stdout, "can't create trap obj  path=%s\n", path.c_str());
            return;
        }
        ++counters[counter];
    }
    ~carrier() { std::free(obj_); }
    carrier(const carrier &) = delete;
    carrier &operator=(const carrier &) = delete;
    explicit operator bool() const { return obj_ != nullptr; }

    void num(int pos, int64_t v) { obj_set_int(obj_, pos, int32_t(v)); }
    // The text up to its end, cut to leave the item's terminating NUL.
    void text(int pos, const std::string &v) { obj_set_text(obj_, pos, v.c_str()); }
    // Results are not looked at: a change is reported at most once.
    void send(const std::string &text) {
        log_data(obj_);
        int items[16];
        const int n = int(def_->items.size());
        for (int i = 0; i < n && i < 16; ++i) items[i] = i;
        send_trap(obj_, items, n, text.c_str(), trap_);
    }

private:
    int trap_;
    const mib_cat_carrier *def_;
    mib_obj *obj_ = nullptr;
};

// Checks one value: when `due`, `raise` makes and sends the trap (false:
// its carrier could not be made, the value keeps its last report); then
// the last reported value moves on.
template <class Raise>
bool check(uint8_t &last, uint8_t now, bool due, Raise raise) {
    if (due && !raise()) return false;
    last = now;
    return true;
}

bool ctlr_trap(fca_ctlr &c) {
    return check(c.last_status, c.status, fca_status_trap_due(c.last_status, c.status, T_CTLR), [&] {
        carrier k(16020, CN_CTLR);
        if (!k) return false;
        k.text(0, c.chassis.str());
        k.num(1, c.time);
        k.num(2, c.io_slot);
        k.num(3, c.status);
        k.num(4, c.model);
        k.text(5, c.serial.str());
        k.num(6, c.accel.memory);
        k.send(format("Array Controller Status Change. Status is now: %d\n", c.status));
        return true;
    });
}

// The accelerator battery traps share their items.
bool accel_battery_carrier(int trap_id, const fca_ctlr &c, const char *text) {
    const struct fca_accel &a = c.accel;
    carrier k(trap_id, CN_ACCEL);
    if (!k) return false;
    k.text(0, a.chassis.str());
    k.num(1, a.time);
    k.num(2, a.io_slot);
    k.num(3, c.model);
    k.text(4, a.serial.str());
    k.num(5, a.memory);
    k.send(text);
    return true;
}

bool accel_traps(fca_ctlr &c) {
    struct fca_accel &a = c.accel;
    const bool status_ok = check(a.last_status, a.status, fca_status_trap_due(a.last_status, a.status, T_ACCEL), [&] {
        carrier k(16017, CN_ACCEL);
        if (!k) return false;
        k.text(0, a.chassis.str());
        k.num(1, a.time);
        k.num(2, a.io_slot);
        k.num(3, a.status);
        k.num(4, c.model);
        k.text(5, a.serial.str());
        k.num(6, a.memory);
        k.num(7, a.error);
        k.send(format("Accelerator Board Status Change, Status is now %d\n", a.status));
        return true;
    });
    return status_ok &&
           check(a.last_bad_data, a.bad_data, a.bad_data != a.last_bad_data && a.bad_data == BAD_DATA_LOST, [&] {
               return accel_battery_carrier(16018, c, "Accelerator lost battery power.  Data Loss possible.\n");
           }) &&
           check(a.last_battery, a.battery, a.battery != a.last_battery && a.battery == BATTERY_FAILED,
                 [&] { return accel_battery_carrier(16019, c, "Array Accelerator Battery Failed\n"); });
}

bool logdrv_trap(fca_logdrv &q) {
    return check(q.last_status, q.status, fca_status_trap_due(q.last_status, q.status, T_LOGDRV), [&] {
        carrier k(16001, CN_LOGDRV);
        if (!k) return false;
        k.text(0, q.chassis.str());
        k.num(1, q.time);
        k.num(2, q.number);
        k.num(3, q.status);
        k.send(format("Logical drive status changes. Status is now %d\n", q.status));
        return true;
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
    const bool due = phydrv_pass_done ? d.status != d.last_status
                                      : d.status != d.last_status && d.last_status == 0 &&
                                            d.status > PHYDRV_FIRST_POLL_ABOVE;
    return check(d.last_status, d.status, due, [&] {
        carrier k(16016, CN_PHYDRV);
        if (!k) return false;
        const drive_identity id = identity_of(b, d);
        k.text(0, d.chassis.str());
        k.num(1, d.time);
        k.num(2, id.bus);
        k.num(3, id.bay);
        k.num(4, d.status);
        k.text(5, id.model);
        k.text(6, id.serial);
        k.text(7, id.firmware);
        k.num(8, id.failure);
        k.send(format("Physical Drive Status Change. Status is now %d for physical drive on bus %d\n", d.status,
                      int(int32_t(id.bus))));
        return true;
    });
}

bool spare_trap(struct fca_spare &s) {
    return check(s.last_status, s.status, fca_status_trap_due(s.last_status, s.status, T_SPARE), [&] {
        carrier k(16002, CN_SPARE);
        if (!k) return false;
        k.text(0, s.chassis.str());
        k.num(1, s.time);
        k.num(2, s.bus);
        k.num(3, s.bay_number);
        k.num(4, s.status);
        k.send(format("Spare Drive Status Change. Status is now %d\n", s.status));
        return true;
    });
}

bool supply_traps(const fca_box &b, fca_ps &ps) {
    return check(ps.last_status, ps.status, fca_status_trap_due(ps.last_status, ps.status, T_SUPPLY),
                 [&] {
                     carrier k(8021, CN_SUPPLY);
                     if (!k) return false;
                     k.text(0, b.chassis.str());
                     k.num(1, b.time);
                     k.num(2, ps.bay);
                     k.num(3, ps.status);
                     k.text(4, ps.serial.str());
                     k.text(5, ps.board_revision.str());
                     k.text(6, ps.firmware.str());
                     k.send(format("Storage system power supply status changed to %d.\n", ps.status));
                     return true;
                 }) &&
           check(ps.last_ups, ps.ups, fca_status_trap_due(ps.last_ups, ps.ups, T_UPS), [&] {
               carrier k(8018, CN_UPS);
               if (!k) return false;
               k.text(0, b.chassis.str());
               k.num(1, b.time);
               k.num(2, ps.bay);
               k.num(3, ps.ups);
               k.send(format("Storage system power supply UPS status changed to %d.\n", ps.ups));
               return true;
           });
}

bool fan_trap(const fca_box &b, fca_fan &f) {
    return check(f.last_status, f.status, fca_status_trap_due(f.last_status, f.status, T_FAN), [&] {
        carrier k(8020, CN_FAN);
        if (!k) return false;
        k.text(0, b.chassis.str());
        k.num(1, b.time);
        k.num(2, f.location);
        k.num(3, f.status);
        k.text(4, f.serial.str());
        k.text(5, f.board_revision.str());
        k.send(format("Storage system fan status changed to %d.\n", f.status));
        return true;
    });
}

bool temp_trap(const fca_box &b, fca_temp &t) {
    return check(t.last_status, t.status, fca_status_trap_due(t.last_status, t.status, T_TEMP), [&] {
        carrier k(8019, CN_TEMP);
        if (!k) return false;
        k.text(0, b.chassis.str());
        k.num(1, b.time);
        k.num(2, t.location);
        k.num(3, t.status);
        k.num(4, t.current);
        k.send(format("Storage system temperature sensor status changed to %d.\n", t.status));
        return true;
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
    if (drives_done) phydrv_pass_done = true;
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

void fca_traps_reset() {
    for (auto &c : counters) c = 0;
    phydrv_pass_done = false;
}
