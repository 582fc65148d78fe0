/*
 * Reconciles a box's logical drives, physical drives and spares with what the controller reports
 * now. Each builder moves the old list aside, takes out the record of each unit or bay still
 * present, makes a new one where none fits, and inserts it in key order into a fresh list; records
 * left over in the old list are dropped. The logical build collects the map of spares, and the
 * spare build copies places from box.phydrvs, so the physical drives must be built before the
 * spares.
 */
#include "agents/fibre/drvlists.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "agents/fibre/commands.h"
#include "agents/fibre/fills.h"
#include "agents/fibre/transport.h"

namespace {

// The record of `list` whose key (`field`) is k, taken out of it.
template <class T, class K>
std::optional<T> take_key(std::vector<T> &list, K T::*field, K k) {
    // Removing the record marks it as dealt with: what stays in the list was not found again.
    auto it = std::find_if(list.begin(), list.end(), [&](const T &r) { return r.*field == k; });
    if (it == list.end()) return std::nullopt;
    std::optional<T> out(std::move(*it));
    list.erase(it);
    return out;
}

// The binary search needs the list sorted by the same field, which holds as long as every record
// enters through here.
template <class T, class K>
void insert_key(std::vector<T> &list, K T::*field, T r) {
    auto at = std::lower_bound(list.begin(), list.end(), r.*field, [&](const T &e, K k) { return e.*field < k; });
    list.insert(at, std::move(r));
}

// After a failed build, the records found so far and those not reached
// yet both stay.
template <class T, class K>
std::vector<T> merged(std::vector<T> fresh, std::vector<T> &old, K T::*field) {
    for (auto &r : old) insert_key(fresh, field, std::move(r));
    old.clear();
    return fresh;
}

}  // namespace

int fca_build_logdrvs(fca_box &box, const fca_handle &h, unsigned count, uint32_t *spares) {
    // Kept so that a failed build can put the former map back; the new one is gathered unit by
    // unit.
    const uint32_t in_use = box.in_use_map;
    box.in_use_map = 0;
    std::vector<fca_logdrv> old = std::move(box.logdrvs), fresh;
    box.logdrvs.clear();
    unsigned found = 0;
    std::vector<uint8_t> reply;
    for (unsigned u = 0; u < FCA_UNITS && found < count; ++u) {
        const int rc = fca_command(&h, FCA_CMD_SENSE_CONFIG, u, reply);
        // An unconfigured unit is no failure and does not count towards count, so gaps between
        // units are allowed.
        if (rc == FCA_UNIT_NOT_CONFIGURED) continue;
        if (rc != 0) {
            box.logdrvs = merged(std::move(fresh), old, &fca_logdrv::number);
            box.in_use_map = in_use;
            return rc;
        }
        const fca_config cfg = fca_parse_config(reply);
        if (cfg.drives == 0) continue;
        ++found;
        box.in_use_map |= cfg.data_map | cfg.spare_map;
        *spares |= cfg.spare_map;
        // Units count from 0 on the wire but from 1 in the records: unit 0 is logical drive 1.
        auto kept = take_key(old, &fca_logdrv::number, uint8_t(u + 1));
        // A changed configuration word or number of drives means another logical drive under the
        // same number, so its record is made anew.
        if (kept && (kept->config_word != cfg.word || kept->data_drives.size() != cfg.drives)) kept.reset();
        if (!kept) {
            fca_logdrv ld;
            if (const int made = fca_new_logdrv(h, box.id, u, cfg, ld); made != 0) {
                box.logdrvs = merged(std::move(fresh), old, &fca_logdrv::number);
                box.in_use_map = in_use;
                return made;
            }
            kept = std::move(ld);
        }
        // Chassis and spare map are refreshed on kept records too, as they can change without
        // making the drive a new one.
        kept->chassis = box.chassis;
        kept->spare_map = cfg.spare_map;
        insert_key(fresh, &fca_logdrv::number, std::move(*kept));
    }
    box.logdrvs = std::move(fresh);
    return 0;
}

void fca_build_phydrvs(fca_box &box, const fca_handle &h, uint32_t map, uint32_t placement) {
    std::vector<fca_phydrv> old = std::move(box.phydrvs), fresh;
    box.phydrvs.clear();
    std::vector<uint8_t> reply;
    for (uint8_t b = 0; b < FCA_BAYS; ++b) {
        if (!(map & 1u << b)) continue;
        // Taken out before the command is sent, so that a drive which fails to answer still keeps
        // its record.
        auto kept = take_key(old, &fca_phydrv::bay, b);
        if (fca_command(&h, FCA_CMD_ID_PHYDRV, b, reply) == 0) {
            const fca_phydrv_id p = fca_parse_phydrv_id(reply);
            // Another serial in the same bay means the drive was exchanged, and the old record
            // must not live on.
            if (kept && !(kept->serial == p.serial)) kept.reset();
            if (!kept) kept = fca_new_phydrv(h, box.id, b, p, placement);
        } else if (!kept) {
            // Its reply is not read: a new drive waits for a later build.
            continue;
        }
        kept->chassis = box.chassis;
        insert_key(fresh, &fca_phydrv::bay, std::move(*kept));
    }
    box.phydrvs = std::move(fresh);
}

void fca_build_spares(fca_box &box, uint32_t spares) {
    std::vector<fca_spare> old = std::move(box.spares), fresh;
    box.spares.clear();
    for (uint8_t b = 0; b < FCA_BAYS; ++b) {
        // Bit b stands for bay b: a map of 0x2400 selects bays 10 and 13.
        if (!(spares & 1u << b)) continue;
        auto kept = take_key(old, &fca_spare::bay, b);
        if (!kept) {
            fca_spare s;
            s.box_id = box.id;
            s.bay = b;
            // The place is looked up only for a new spare; without a physical drive in that bay,
            // bus and bay number keep their defaults.
            for (const auto &d : box.phydrvs)
                if (d.bay == b) s.bus = d.bus, s.bay_number = d.bay_number;
            kept = s;
        }
        kept->chassis = box.chassis;
        insert_key(fresh, &fca_spare::bay, std::move(*kept));
    }
    box.spares = std::move(fresh);
}
