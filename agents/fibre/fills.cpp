/*
 * Turns controller replies into the values of boxes, controller records, logical drives and
 * physical drives, sending the further commands each one needs over the given handle. A box is
 * filled in two steps: fca_box_defaults runs once its id is set, then fca_fill_box_identity
 * overwrites those values whenever bind_ctlr binds a node to the box. A failed command leaves
 * earlier values or unknown markers in place; only fca_new_logdrv hands a failure back. Nothing is
 * kept here between calls.
 */
#include "agents/fibre/fills.h"

#include <cstdio>
#include <vector>

namespace {

// The backplane's duplex option from page 0x87 byte 6.
uint8_t duplex_option(uint8_t y) {
    // Bit 0x40 decides first, then 0x04 wins over 0x08: 0x4C gives 3, 0x48 gives 4, 0x40 alone
    // gives 1, and 0x0C gives 2.
    if (!(y & 0x40)) return 2;
    if (y & 0x04) return 3;
    return y & 0x08 ? 4 : 1;
}

template <size_t N>
void set_board(fca_text<N> &serial, fca_text<6> &rev, const fca_board &b) {
    serial.set(b.serial);
    rev.set(b.revision);
}

}  // namespace

// Dividing by blocks per megabyte avoids the 32-bit overflow that blocks * block_size could hit.
// With 512-byte blocks the divisor is 2048, so 4194304 blocks give 2048; a partial megabyte is
// dropped.
uint32_t fca_size_mb(uint32_t blocks, uint16_t block_size) {
    return block_size ? blocks / (1048576u / block_size) : 0;
}

// The mode indexes the table, so modes 0, 1, 2, 3 become 2, 4, 3, 5; a larger mode gives 1.
uint8_t fca_fault_tolerance(uint16_t mode) {
    static constexpr uint8_t tolerance[] = {2, 4, 3, 5};
    return mode < 4 ? tolerance[mode] : 1;
}

// box.id must be set before this call, because it is copied into every sub-record. Indexes in the
// sub-records count from 1, while the arrays count from 0.
void fca_box_defaults(fca_box &box) {
    box.connection = 1;
    box.condition = 1;
    box.ps_condition = box.fan_condition = box.temp_condition = 1;
    box.ctlr_condition = box.logdrv_condition = box.phydrv_condition = 1;
    for (uint8_t i = 0; i < 2; ++i) {
        box.ioslot[i] = {box.id, uint8_t(i + 1), 2};
        fca_ps &ps = box.ps[i];
        ps.box_id = box.id, ps.index = uint8_t(i + 1), ps.bay = 1;
        ps.condition = ps.status = ps.ups = 1;
        box.backplane[i].box_id = box.id, box.backplane[i].index = uint8_t(i + 1), box.backplane[i].duplex = 1;
    }
    box.fan.box_id = box.id, box.fan.index = 1;
    box.fan.condition = box.fan.location = box.fan.status = 1;
    for (uint8_t i = 0; i < 3; ++i) {
        fca_temp &t = box.temp[i];
        t.box_id = box.id, t.index = uint8_t(i + 1);
        t.condition = t.location = t.status = 1;
    }
}

// The serials are stored before any command is sent, so a box whose chassis command fails can
// still be matched by fca_identity_match on the next build.
void fca_fill_box_identity(fca_box &box, const fca_handle &h, const fca_subsys &r, bool standby) {
    box.connection = 2;
    box.serial.set(r.box_serial);
    set_board(box.scsi_serial, box.scsi_rev, r.scsi);
    set_board(box.system_serial, box.system_rev, r.system);
    set_board(box.power_serial, box.power_rev, r.power);

    std::vector<uint8_t> reply;
    if (fca_command(&h, FCA_CMD_SENSE_BOX, 0, reply) != 0) return;
    const std::string chassis = fca_parse_chassis(reply);
    // A reply without a chassis name falls back to the box serial; supplies, fan and temperature
    // records then copy whichever was chosen.
    box.chassis.set(chassis.empty() ? r.box_serial : chassis);
    if (r.slot < 2) box.ioslot[r.slot].ctlr_type = 4;
    for (int i = 0; i < 2; ++i) {
        fca_ps &ps = box.ps[i];
        ps.box_id = box.id, ps.index = uint8_t(i + 1);
        ps.chassis = box.chassis;
        set_board(ps.serial, ps.board_revision, r.supply[i]);
        // Two zero bytes leave the firmware text as it was. Otherwise the second number is padded
        // to two digits: 2 and 5 become "2.05".
        if (r.supply_fw[i][0] || r.supply_fw[i][1]) {
            char fw[16];
            std::snprintf(fw, sizeof fw, "%u.%02u", r.supply_fw[i][0], r.supply_fw[i][1]);
            ps.firmware.set(fw);
        }
    }
    box.fan.box_id = box.id, box.fan.index = 1;
    box.fan.chassis = box.chassis;
    set_board(box.fan.serial, box.fan.board_revision, r.fan);
    for (int i = 0; i < 3; ++i) {
        box.temp[i].box_id = box.id, box.temp[i].index = uint8_t(i + 1);
        box.temp[i].chassis = box.chassis;
    }
    if (standby) return;
    for (uint16_t i = 0; i < 2; ++i) {
        fca_backplane &bp = box.backplane[i];
        bp.box_id = box.id, bp.index = uint8_t(i + 1);
        std::vector<uint8_t> page;
        fca_read_enclosure_page(&h, FCA_PAGE_BACKPLANE, uint16_t(i + 1), page);
        // On failure the loop stops before bays, duplex and firmware are assigned, so this
        // backplane and a following one keep their earlier values for them.
        if (fca_command(&h, FCA_CMD_SENSE_BUS, i, reply) != 0) break;
        const fca_backplane_page p = fca_parse_backplane_page(page);
        bp.bays = p.bays;
        bp.duplex = duplex_option(p.duplex);
        bp.firmware.set(fca_parse_bus_firmware(reply));
    }
}

// Slot 0 becomes io_slot 1, in the record and its accelerator part alike. The caller still has to
// set the generation, the chassis and the reference count, as bind_ctlr does.
std::unique_ptr<fca_ctlr> fca_new_ctlr(uint16_t box_id, const fca_subsys &r, const fca_ctlr_id &i) {
    auto c = std::make_unique<fca_ctlr>();
    c->box_id = c->accel.box_id = box_id;
    c->io_slot = c->accel.io_slot = uint8_t(r.slot + 1);
    c->model = i.board_id == FCA_BOARD_ID_MODEL2 ? 2 : 1;
    c->firmware.set(i.firmware);
    c->product_revision.set(i.product_revision);
    c->wwn.set(r.wwn);
    c->serial.set(r.ctlr_serial);
    c->accel.serial.set(r.accel_serial);
    c->standby = i.standby();
    return c;
}

// Resets `out` first, so when the identify command fails it holds only what the configuration
// reply gave and no capacity. Unit 0 is published as number 1, but commands still take the
// zero-based unit.
int fca_new_logdrv(const fca_handle &h, uint16_t box_id, unsigned unit, const fca_config &cfg, fca_logdrv &out) {
    out = fca_logdrv{};
    out.box_id = box_id;
    out.config_word = cfg.word;
    out.number = uint8_t(unit + 1);
    out.fault_tolerance = fca_fault_tolerance(cfg.fault_tolerance);
    // Bit b of the map stands for drive b, so 0x0D yields drives 0, 2 and 3, in ascending order.
    for (unsigned b = 0; b < 32; ++b)
        if (cfg.data_map & 1u << b) out.data_drives.push_back(uint8_t(b));
    out.rebuild_blocks = cfg.rebuild_blocks;
    std::vector<uint8_t> reply;
    if (const int rc = fca_command(&h, FCA_CMD_ID_LOGDRV, unit, reply); rc != 0) return rc;
    const fca_logdrv_id id = fca_parse_logdrv_id(reply);
    out.blocks = id.blocks;
    out.block_size = id.block_size;
    out.size_mb = fca_size_mb(id.blocks, id.block_size);
    // This command is optional: its failure leaves -1 as the delay and the drive is still returned
    // as good.
    out.auto_delay = fca_command(&h, FCA_CMD_LOGDRV_PARAMS, unit, reply) == 0 ? fca_parse_logdrv_delay(reply) / 10 : -1;
    out.last_rebuild_flag = 255;
    return 0;
}

// `bay` is also a shift count into the 32-bit placement map, so it must stay below 32.
fca_phydrv fca_new_phydrv(const fca_handle &h, uint16_t box_id, unsigned bay, const fca_phydrv_id &p,
                          uint32_t placement) {
    fca_phydrv d;
    d.bay = d.threshold.bay = uint8_t(bay);
    d.box_id = d.threshold.box_id = box_id;
    d.model.set(p.model);
    d.firmware.set(p.firmware);
    d.serial.set(p.serial);
    d.bay_number = p.bay;
    d.bus = uint8_t(p.bus + 1);
    d.status = 2;
    d.has_monitor = p.keeps_monitor_data ? 2 : 1;
    d.hot_plug = 2;
    d.placement = placement & 1u << bay ? 3 : 2;
    d.size_mb = fca_size_mb(p.blocks, p.block_size);
    d.prefail = p.prefail & 0x04 ? 3 : 2;
    d.spin_up = -1;
    // Bit 0x01 gates the other transfer bits; without it width and speed are both 1. With it, 0x05
    // gives width 3 and speed 2, 0x0D gives speed 3, and 0x4D gives speed 4.
    if (!(p.transfer & 0x01)) {
        d.width = d.speed = 1;
    } else {
        d.width = p.transfer & 0x04 ? 3 : 2;
        d.failure = p.failure;
        d.speed = !(p.transfer & 0x08) ? 2 : p.transfer & 0x40 ? 4 : 3;
    }
    std::vector<uint8_t> reply;
    fca_threshold &t = d.threshold;
    // A failed read does not fail the drive: thresholds_known is not set and the fields take 255
    // or -1, the values that u8_or_unknown and u16_or_unknown send out as -1.
    if (fca_command(&h, FCA_CMD_THRESHOLDS, bay, reply) == 0) {
        const fca_thresholds r = fca_parse_thresholds(reply);
        for (int i = 0; i < 3; ++i) t.tests[i] = 80, t.raw_tests[i] = r.tests[i];
        t.spin_up = r.spin_up;
        t.realloc = r.realloc;
        d.thresholds_known = true;
    } else {
        for (auto &v : t.tests) v = 255;
        t.spin_up = -1;
        t.realloc = -1;
    }
    return d;
}
