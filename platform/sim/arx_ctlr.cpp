// The simulated drive-array controllers behind both array drivers' nodes.
// Each driver's scenario section ("arx", "nqdev") lists its controllers
// under "controllers" by number (an array, or an object with keys "0".."31"):
//   "pci": {"bus", "device", "function"} (absent: the PCI call fails),
//   "board_id" (as the agent reads it, vendor id 0x5A4E in the upper half),
//   "firmware" (4 characters), "hw_rev" (a letter), "bus_addressing",
//   "buses", "drives_per_bus", "redundant": {"mode", "error", "active"},
//   "subsystem": [text, text] (sense subsystem information),
//   "physical_drives": [{"position"} or {"bus", "target"}, with the drive's
//     own keys (arx_pdrive.cpp) and its "error_log" (arx_errlog.cpp)],
//   "logical_drives": [{"number" (default: its place), "status" (2: not
//     configured), "fault_tolerance", "block_size", "blocks",
//     "stripe_factor", "rebuild_base", "members", "spares", "failed"
//     (drive positions or {"bus", "target"}), "blocks_left" (while
//     rebuilding or expanding), "cylinders", "heads", "sectors" (the size
//     factors), "accelerated" (its bit in the posted-write status),
//     "performance": {"writes", "reads", "queue_depth", "cache_hits",
//     "cache_misses", "read_ahead", "sectors_read", "sectors_written"},
//     "spare_status" (the status byte of its spares: 1 standing by, 17
//     rebuilding, 19 rebuild pending, 21 in use; default 1 with spares,
//     else 0), "spare_replaces": {"<spare position>": drive id from 0}}],
//   "storage_boxes": [{"bus"} (bus index 0..), keys in arx_box.cpp],
//   "replies": [{"command", "unit", "block", "at", "bytes"}]: bytes laid over
//     the reply of that command (of that unit and block when given) at "at".
// Failures: a "faults" entry {"node": "/dev/arx/c0d0", "on": "command",
// "request": code, "unit", "block", "times", "errno"} fails that command on
// that controller.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "arxdrv.h"
#include "le_bytes.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

struct ctlr_geometry {
    bool bus_addressing = false;
    unsigned buses = 1, per_bus = 7;
};

ctlr_geometry geometry(const json &c) {
    ctlr_geometry g;
    g.bus_addressing = field(c, "bus_addressing").is_boolean() && field(c, "bus_addressing").get<bool>();
    if (g.bus_addressing) {
        g.buses = unsigned(num(field(c, "buses"), 1));
        g.per_bus = unsigned(num(field(c, "drives_per_bus"), 16));
        if (g.buses > 8) g.buses = 8;
        if (g.per_bus == 0 || g.per_bus > 16) g.per_bus = 16;
    } else {
        g.buses = unsigned(num(field(c, "buses"), 2));
        g.per_bus = 7;
    }
    return g;
}

int position_of(const json &d, const ctlr_geometry &g) { return pdrive_position(d, g.per_bus); }

// Sets the bits of the positions in `list` into a flat map and per-bus maps.
void positions_to_maps(const json &list, const ctlr_geometry &g, uint8_t *flat32, uint8_t *per_bus16) {
    if (!list.is_array()) return;
    for (const auto &d : list) {
        int p = position_of(d, g);
        if (p < 0 || p >= 128) continue;
        if (flat32 && p < 32) put_le32(flat32, le32(flat32) | 1u << p);
        unsigned bus = unsigned(p) / g.per_bus, t = unsigned(p) % g.per_bus;
        if (per_bus16 && bus < 8) put_le16(per_bus16 + 2 * bus, uint16_t(le16(per_bus16 + 2 * bus) | 1u << t));
    }
}

json logical_drive(const json &c, unsigned unit) {
    const json lds = field(c, "logical_drives");
    if (!lds.is_array()) return nullptr;
    for (size_t i = 0; i < lds.size(); ++i)
        if (num(field(lds[i], "number"), i) == unit) return lds[i];
    return nullptr;
}

void put_text(uint8_t *at, const json &t, size_t max) {
    if (!t.is_string()) return;
    const std::string s = t.get<std::string>();
    std::memcpy(at, s.data(), s.size() < max ? s.size() : max);
}

void identify_controller(const json &c, uint8_t *r) {
    const ctlr_geometry g = geometry(c);
    unsigned configured = 0;
    const json lds = field(c, "logical_drives");
    if (lds.is_array())
        for (const auto &ld : lds)
            if (num(field(ld, "status"), 0) != LDS_NOT_CONFIGURED) ++configured;
    r[IDC_LDRIVE_COUNT] = uint8_t(configured);
    put_text(r + IDC_FW_REV, field(c, "firmware"), 4);
    const uint32_t id = uint32_t(num(field(c, "board_id")));
    put_le32(r + IDC_BOARD_ID, id << 16 | id >> 16);
    put_text(r + IDC_HW_REV, field(c, "hw_rev"), 1);
    if (g.bus_addressing) r[IDC_FLAGS] |= IDC_BUS_ADDRESSING;
    r[IDC_BUS_COUNT] = uint8_t(g.buses);
    r[IDC_DRIVES_PER_BUS] = uint8_t(g.per_bus);
    const json drives = field(c, "physical_drives");
    positions_to_maps(drives, g, g.bus_addressing ? nullptr : r + IDC_DRIVE_MAP,
                      g.bus_addressing ? r + IDC_BUS_DRIVE_MAP : nullptr);
    const json red = field(c, "redundant");
    if (red.is_object()) {
        r[IDC_REDUNDANT] = 1;
        r[IDC_RED_MODE] = uint8_t(num(field(red, "mode"), 1));
        if (field(red, "active").is_boolean() && field(red, "active").get<bool>()) r[IDC_RED_ACTIVE] |= 4;
        r[IDC_RED_ERROR] = uint8_t(num(field(red, "error"), 0));
    }
}

void sense_config(const json &c, const json &ld, uint8_t *r) {
    if (ld.is_null()) return;
    const ctlr_geometry g = geometry(c);
    put_le16(r + CFG_FAULT_TOLERANCE, uint16_t(num(field(ld, "fault_tolerance"), 0)));
    put_le16(r + CFG_STRIPE_FACTOR, uint16_t(num(field(ld, "stripe_factor"), 32)));
    put_le32(r + CFG_REBUILD_BASE, uint32_t(num(field(ld, "rebuild_base"), 0)));
    positions_to_maps(field(ld, "members"), g, r + CFG_MEMBER_MAP, r + CFG_BUS_MEMBER_MAP);
    positions_to_maps(field(ld, "spares"), g, r + CFG_SPARE_MAP, r + CFG_BUS_SPARE_MAP);
    put_le16(r + 30, uint16_t(num(field(ld, "cylinders"), 0)));
    r[32] = uint8_t(num(field(ld, "heads"), 0));
    r[44] = uint8_t(num(field(ld, "sectors"), 0));
}

void ldrive_status(const json &c, const json &ld, uint8_t *r) {
    if (ld.is_null()) {
        r[LDS_STATUS] = LDS_NOT_CONFIGURED;
        return;
    }
    r[LDS_STATUS] = uint8_t(num(field(ld, "status"), 0));
    positions_to_maps(field(ld, "failed"), geometry(c), r + LDS_FAILED_MAP, r + 539);
    put_le32(r + 421, uint32_t(num(field(ld, "blocks_left"), 0)));
    const json spares = field(ld, "spares");
    r[498] = uint8_t(num(field(ld, "spare_status"), spares.is_array() && !spares.empty() ? 1 : 0));
    const json replaces = field(ld, "spare_replaces");
    if (replaces.is_object())
        for (const auto &[spare, drive] : replaces.items()) {
            const uint64_t at = 499 + num(json(spare), 1024);
            if (at < 539) r[at] = uint8_t(num(drive));
        }
}

void identify_ldrive(const json &ld, uint8_t *r) {
    if (ld.is_null()) return;
    put_le16(r + IDL_BLOCK_SIZE, uint16_t(num(field(ld, "block_size"), 512)));
    put_le32(r + IDL_BLOCK_COUNT, uint32_t(num(field(ld, "blocks"), 0)));
}

void red_parameters(const json &c, uint8_t *r) {
    const json slots = field(field(c, "redundant"), "slots");
    if (!slots.is_array()) return;
    for (size_t i = 0; i < slots.size() && i < 2; ++i) r[120 + i] = uint8_t(num(slots[i]));
}

void posted_write(const json &c, uint8_t *r) {
    const json a = field(c, "accelerator");
    if (!a.is_object()) return;
    const json lds = field(c, "logical_drives");
    for (size_t i = 0; lds.is_array() && i < lds.size(); ++i) {
        const uint64_t j = num(field(lds[i], "number"), i);
        if (j < 32 && field(lds[i], "accelerated").is_boolean() && field(lds[i], "accelerated").get<bool>())
            put_le32(r, le32(r) | 1u << j);
    }
    put_le16(r + 4, uint16_t(num(field(a, "read_memory"), 0)));
    put_le16(r + 6, uint16_t(num(field(a, "memory"), 0)));
    r[8] = uint8_t(num(field(a, "disabled"), 0));
    put_le32(r + 32, uint32_t(num(field(a, "flags"), 0)));
    put_le16(r + 36, uint16_t(num(field(a, "error_code"), 0)));
    put_le16(r + 38, uint16_t(num(field(a, "total_memory"), 0)));
    put_le16(r + 40, uint16_t(num(field(a, "batteries"), 0)));
    put_le16(r + 42, uint16_t(num(field(a, "charged_batteries"), 0)));
    put_le16(r + 44, uint16_t(num(field(a, "read_errors"), 0)));
    put_le16(r + 46, uint16_t(num(field(a, "write_errors"), 0)));
    put_le16(r + 208, uint16_t(num(field(a, "failed_batteries"), 0)));
    r[217] = uint8_t(num(field(a, "scale"), 0));
}

void performance(const json &c, uint8_t *r) {
    const json p = field(c, "performance");
    if (!p.is_object()) return;
    put_le32(r + 0, uint32_t(num(field(p, "interval"), 0)));
    put_le32(r + 4, uint32_t(num(field(p, "version"), 0)));
    put_le32(r + 12, uint32_t(num(field(p, "cpu_busy"), 0)));
    put_le32(r + 16, uint32_t(num(field(p, "commands"), 0)));
    put_le32(r + 20, uint32_t(num(field(p, "latency"), 0)));
    const json lds = field(c, "logical_drives");
    constexpr const char *COUNTERS[] = {"writes", "reads", "queue_depth", "cache_hits", "cache_misses",
                                        "read_ahead", "sectors_read", "sectors_written"};
    for (size_t i = 0; lds.is_array() && i < lds.size(); ++i) {
        const uint64_t j = num(field(lds[i], "number"), i);
        const json lp = field(lds[i], "performance");
        if (j >= 16 || !lp.is_object()) continue;
        for (size_t k = 0; k < 8; ++k) put_le32(r + 88 + 64 * j + 4 * k, uint32_t(num(field(lp, COUNTERS[k]), 0)));
    }
}

void bus_param(const json &c, uint32_t bus, uint8_t *r) {
    const json boxes = field(c, "storage_boxes");
    if (!boxes.is_array()) return;
    for (const auto &b : boxes)
        if (num(field(b, "bus"), uint64_t(-1)) == bus) box_bus_parameters(b, r);
}

void subsystem(const json &c, uint8_t *r) {
    const json t = field(c, "subsystem");
    if (!t.is_array()) return;
    if (t.size() > 0) put_text(r + SUBSYS_TEXT1, t[0], SUBSYS_TEXT1_LEN);
    if (t.size() > 1) put_text(r + SUBSYS_TEXT2, t[1], SUBSYS_TEXT_LEN);
}

void lay_replies(const json &c, const ctlr_command &cmd, uint8_t *r) {
    const json reps = field(c, "replies");
    if (!reps.is_array()) return;
    for (const auto &p : reps) {
        if (num(field(p, "command"), 0x100) != cmd.code) continue;
        if (p.contains("unit") && num(p["unit"]) != cmd.unit) continue;
        if (p.contains("block") && num(p["block"]) != cmd.block) continue;
        const size_t at = size_t(num(field(p, "at"), 0));
        const std::vector<uint8_t> b = bytes(field(p, "bytes"));
        for (size_t i = 0; i < b.size() && at + i < cmd.len; ++i) r[at + i] = b[i];
    }
}

}  // namespace

int ctlr_answer(const sim_node &node, const ctlr_command &cmd, uint8_t *reply) {
    // The controller's entry is read in place: a large controller's drive
    // list costs more to copy than the command costs to answer.
    const std::shared_ptr<const json> doc = document();
    const json *entry = unit_config_in(*doc, node);
    if (!entry) return fail(ENXIO);
    const json &c = *entry;
    std::memset(reply, 0, cmd.len);
    sim_fault f;
    auto also = [&](const json &e) {
        return (!e.contains("unit") || num(e["unit"]) == cmd.unit) &&
               (!e.contains("block") || num(e["block"]) == cmd.block);
    };
    if (fault_hits(node.path, "command", cmd.code, &f, also)) {
        errno = f.err;
        return f.result;
    }
    // Every reply is built at full size and cut to what the caller asked.
    std::vector<uint8_t> r(cmd.len > 1024 ? cmd.len : 1024, 0);
    switch (cmd.code) {
    case CMD_ID_CTLR: identify_controller(c, r.data()); break;
    case CMD_LDRIVE_STATUS: ldrive_status(c, logical_drive(c, cmd.unit), r.data()); break;
    case CMD_SENSE_CONFIG: sense_config(c, logical_drive(c, cmd.unit), r.data()); break;
    case CMD_ID_LDRIVE: identify_ldrive(logical_drive(c, cmd.unit), r.data()); break;
    case CMD_SENSE_BUS_PARAM: bus_param(c, cmd.block, r.data()); break;
    case CMD_SENSE_SUBSYS: subsystem(c, r.data()); break;
    case CMD_SENSE_RED_CNTL_PARM: red_parameters(c, r.data()); break;
    case CMD_POSTED_WRITE_STATUS: posted_write(c, r.data()); break;
    case CMD_PERF_READ: performance(c, r.data()); break;
    case CMD_PERF_START: case CMD_PERF_STOP:
        break;   // zeros unless the scenario lays bytes over them
    default:
        if (!pdrive_command(cmd.code)) return fail(EINVAL);
        if (pdrive_answer(c, geometry(c).per_bus, cmd, r.data()) != 0) return -1;
    }
    std::memcpy(reply, r.data(), cmd.len);
    lay_replies(c, cmd, reply);
    return 0;
}

int ctlr_pci_location(const sim_node &node, uint8_t *out) {
    const json pci = field(unit_config(node), "pci");
    if (!pci.is_object()) return fail(EIO);
    std::memset(out, 0, ARX_PCI_INFO_SIZE);
    out[0] = uint8_t(num(field(pci, "bus")));
    out[1] = uint8_t((num(field(pci, "device")) & 0x1F) << 3 | (num(field(pci, "function")) & 7));
    return 0;
}

int ctlr_version(const char *sect, uint8_t *out) {
    const json v = field(section(sect), "version");
    if (v.is_null()) return fail(EIO);
    put_le32(out, uint32_t(num(v)));
    return 0;
}

}  // namespace vlxsim
