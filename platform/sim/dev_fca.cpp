// The fibre channel driver behind the SCSI disk nodes "/dev/sda".."/dev/sdz".
// Scenario section "fca":
//   "driver_version" {"major","minor","revision"};
//   "adapters" [{"bus","device","function","board_id"}];
//   "boxes" [{"serial", "system_board"|"power_board"|"scsi_board"|"fan_board"
//            {"serial","revision"}, "supplies" [{"serial","revision",
//            "firmware" [major, minor]}] (two), "chassis" (0x64's name),
//            "logical_drives" [{"unit", "status", "drives" [bays],
//            "spares" [bays], "fault_tolerance", "blocks", "block_size",
//            "stripe", "config" (the configuration word; default
//            (unit + 1) << 8 | drive count), "delay" (0x70's, in tenths),
//            "rebuild_blocks" (0x50's),
//            0x12's "failed" [bays], "spares_used" [bays], "blocks_left",
//            "rebuild_bay", "rebuild_flag", "replaced" {"<bay>": bus * 7 +
//            bay}}],
//            "drives" [{"bay" 0..13, "bus" (from 0), "blocks",
//            "block_size", "model", "serial", "firmware", "monitor" (bool),
//            "failure", "transfer", "prefail" (0x15 bytes 102..104),
//            "thresholds" {"spin_up", "tests" [3], "realloc"},
//            0xA0 selector 0 "baseline" {counter name (below): value,
//            "tests" [3]}, selector 1 "current" {"spin_up", "tests" [3]},
//            0xA4 "controls" [spin-up, test 1, 2, 3, reallocations]}],
//            "backplanes" [{"bays", "duplex", "firmware"}] (page 0x87 on
//            bus n + 1, command 0x65 for bus n),
//            "enclosure" {"supplies" [two bytes], "fan" byte, "sensors"
//            [[flags, current, limit, hysteresis] x3]} (pages 0x84, 0x83,
//            0x85 on any bus),
//            "pages" {"<page>" or "<page>/<bus>": bytes}}];
//   "disks": the disk nodes by unit (0 = sda), an array or an object keyed
//            by number. A disk with "adapter" (index) is an array
//            controller of this driver: "box" (index), "slot" (0 or 1),
//            "wwn" (8 bytes), "serial", "accel_serial", "firmware" (4
//            characters), "board_id", "product_revision" (a letter),
//            "role" ("active" or "standby": one of a redundant pair),
//            "placement" (0x11's placement map), "answering" (false:
//            the node no longer answers any request, as when its
//            "adapter" names none of "adapters"), "time" (0x11's),
//            "accel" {"not_usable", "unused_map", "flags", "error",
//            "memory", "read_cache", "write_cache", "batteries", "charged"
//            and "failed" (bit masks), "read_errors", "write_errors"}
//            (0xC1), "events" [{"class", "subclass", "detail", "old",
//            "new"}] (0xD0 gives each once, in order, then empty ones),
//            "replies"
//            {"<command>" or "<command>/<unit or bay>": bytes}. Any other
//            disk belongs to another driver; with "pci" true it answers
//            SCSI_IOCTL_GET_PCI and nothing else.
// The pass-through request and its command block are decoded byte by
// byte; a malformed one is refused with EINVAL. Controller commands answer
// from "replies" first, then from the description (0x66 from the
// controller and its box, 0x12, 0x10, 0x50 and 0x70 from the box's
// logical drives, 0x11 from the controller and its box, 0x15 and 0xA2 from
// the box's drives, 0x64 and 0x65 from the box), else with
// zeros for the commands a controller knows; enclosure pages from the
// box's "pages", else zeros. Faults: {"node", "on": "command", "request":
// code} fails one controller command, {"node", "on": "page", "request":
// page} one enclosure read, besides the usual "ioctl" faults by request.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "fcadrv.h"
#include "le_bytes.h"
#include "platform/lowmem.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

json at(const char *list, const json &index) {
    const json all = field(section("fca"), list);
    const size_t i = size_t(num(index, ~0ull));
    return all.is_array() && i < all.size() ? all[i] : json();
}

void put_bytes(std::vector<uint8_t> &out, size_t off, const std::vector<uint8_t> &b, size_t max) {
    for (size_t i = 0; i < b.size() && i < max && off + i < out.size(); ++i) out[off + i] = b[i];
}

void put_board(std::vector<uint8_t> &out, size_t off, const json &board) {
    put_bytes(out, off, bytes(field(board, "serial")), FCA_BOARD_SERIAL_LEN);
    put_bytes(out, off + FCA_BOARD_SERIAL_LEN, bytes(field(board, "revision")), 3);
}

std::vector<uint8_t> subsystem_reply(const json &ctlr) {
    std::vector<uint8_t> r(FCA_SUBSYS_LEN, 0);
    const json box = at("boxes", field(ctlr, "box"));
    r[FCA_SUBSYS_SLOT] = uint8_t(num(field(ctlr, "slot")));
    put_bytes(r, FCA_SUBSYS_BOX_SERIAL, bytes(field(box, "serial")), 31);
    put_bytes(r, FCA_SUBSYS_CTLR_WWN, bytes(field(ctlr, "wwn")), 8);
    put_bytes(r, FCA_SUBSYS_CTLR_SERIAL, bytes(field(ctlr, "serial")), 31);
    put_bytes(r, FCA_SUBSYS_ACCEL_SERIAL, bytes(field(ctlr, "accel_serial")), 31);
    put_board(r, FCA_SUBSYS_SYSTEM_BOARD, field(box, "system_board"));
    put_board(r, FCA_SUBSYS_POWER_BOARD, field(box, "power_board"));
    put_board(r, FCA_SUBSYS_SCSI_BOARD, field(box, "scsi_board"));
    put_board(r, FCA_SUBSYS_FAN_BOARD, field(box, "fan_board"));
    const json supplies = field(box, "supplies");
    for (size_t i = 0; i < 2 && supplies.is_array() && i < supplies.size(); ++i) {
        const size_t off = i == 0 ? FCA_SUBSYS_SUPPLY1 : FCA_SUBSYS_SUPPLY2;
        put_board(r, off, supplies[i]);
        put_bytes(r, off + 26, bytes(field(supplies[i], "firmware")), 2);
    }
    return r;
}

json box_of(const json &ctlr) { return at("boxes", field(ctlr, "box")); }

// The entry of the box's `list` whose `key` is n.
json member(const json &ctlr, const char *list, const char *key, uint64_t n) {
    const json all = field(box_of(ctlr), list);
    if (all.is_array())
        for (const auto &e : all)
            if (num(field(e, key), ~0ull) == n) return e;
    return json();
}

uint32_t bay_map(const json &bays) {
    uint32_t m = 0;
    if (bays.is_array())
        for (const auto &b : bays)
            if (num(b, 32) < 32) m |= 1u << num(b);
    return m;
}

std::vector<uint8_t> identify_ctlr_reply(const json &ctlr) {
    std::vector<uint8_t> r(FCA_ID_CTLR_LEN, 0);
    const json box = box_of(ctlr);
    unsigned configured = 0;
    uint32_t drives = 0;
    if (field(box, "logical_drives").is_array())
        for (const auto &ld : field(box, "logical_drives")) configured += bay_map(field(ld, "drives")) != 0;
    if (field(box, "drives").is_array())
        for (const auto &d : field(box, "drives"))
            if (num(field(d, "bay"), 32) < 32) drives |= 1u << num(field(d, "bay"));
    r[FCA_IDC_LOGDRVS] = uint8_t(configured);
    put_bytes(r, FCA_IDC_FIRMWARE, bytes(field(ctlr, "firmware")), 4);
    put_le32(&r[FCA_IDC_DRIVE_MAP], drives);
    put_le32(&r[FCA_IDC_PLACEMENT], uint32_t(num(field(ctlr, "placement"))));
    put_le32(&r[FCA_IDC_BOARD_ID], uint32_t(num(field(ctlr, "board_id"))));
    put_bytes(r, FCA_IDC_PRODUCT_REV, bytes(field(ctlr, "product_revision")), 1);
    put_le32(&r[FCA_IDC_TIME], uint32_t(num(field(ctlr, "time"))));
    const json role = field(ctlr, "role");
    if (role.is_string()) {
        r[FCA_IDC_RED_MODE] = 1;
        r[FCA_IDC_RED_TYPE] = 1;
        r[FCA_IDC_RED_STATUS] = role == json("active") ? 4 : 0;
    }
    return r;
}

std::vector<uint8_t> logdrv_reply(const json &ctlr, uint8_t code, uint8_t unit) {
    const json ld = member(ctlr, "logical_drives", "unit", unit);
    const uint32_t data = bay_map(field(ld, "drives"));
    const unsigned count = unsigned(__builtin_popcount(data));
    std::vector<uint8_t> r(code == FCA_CMD_LOGDRV_PARAMS ? FCA_LOGDRV_PARAMS_LEN : FCA_CONFIG_LEN, 0);
    if (ld.is_null()) return r;
    if (code == FCA_CMD_ID_LOGDRV) {
        put_le16(&r[FCA_IDL_BLOCK_SIZE], uint16_t(num(field(ld, "block_size"), 512)));
        put_le32(&r[FCA_IDL_BLOCKS], uint32_t(num(field(ld, "blocks"))));
    } else if (code == FCA_CMD_SENSE_CONFIG) {
        put_le32(&r[FCA_CFG_WORD], uint32_t(num(field(ld, "config"), (unit + 1u) << 8 | count)));
        put_le16(&r[FCA_CFG_DRIVES], uint16_t(count));
        put_le16(&r[FCA_CFG_FAULT_TOL], uint16_t(num(field(ld, "fault_tolerance"))));
        put_le32(&r[FCA_CFG_DATA_MAP], data);
        put_le16(&r[FCA_CFG_STRIPE], uint16_t(num(field(ld, "stripe"), 32)));
        put_le32(&r[FCA_CFG_SPARE_MAP], bay_map(field(ld, "spares")));
        put_le32(&r[FCA_CFG_REBUILD], uint32_t(num(field(ld, "rebuild_blocks"))));
    } else {
        put_le16(&r[FCA_LDP_DELAY], uint16_t(num(field(ld, "delay"))));
    }
    return r;
}

std::vector<uint8_t> drive_reply(const json &ctlr, uint8_t code, uint8_t bay) {
    const json d = member(ctlr, "drives", "bay", bay);
    std::vector<uint8_t> r(code == FCA_CMD_ID_PHYDRV ? FCA_ID_PHYDRV_LEN : FCA_THRESHOLDS_LEN, 0);
    if (d.is_null()) return r;
    if (code == FCA_CMD_ID_PHYDRV) {
        r[FCA_IDP_BUS] = uint8_t(num(field(d, "bus")));
        r[FCA_IDP_BAY] = bay;
        put_le16(&r[FCA_IDP_BLOCK_SIZE], uint16_t(num(field(d, "block_size"), 512)));
        put_le32(&r[FCA_IDP_BLOCKS], uint32_t(num(field(d, "blocks"))));
        put_bytes(r, FCA_IDP_MODEL, bytes(field(d, "model")), FCA_IDP_MODEL_LEN);
        put_bytes(r, FCA_IDP_SERIAL, bytes(field(d, "serial")), FCA_IDP_SERIAL_LEN);
        put_bytes(r, FCA_IDP_FIRMWARE, bytes(field(d, "firmware")), FCA_IDP_FIRMWARE_LEN);
        r[FCA_IDP_MONITOR] = field(d, "monitor") == json(true);
        r[FCA_IDP_FAILURE] = uint8_t(num(field(d, "failure")));
        r[FCA_IDP_TRANSFER] = uint8_t(num(field(d, "transfer")));
        r[FCA_IDP_PREFAIL] = uint8_t(num(field(d, "prefail")));
    } else {
        const json t = field(d, "thresholds");
        put_le16(&r[FCA_THR_SPIN_UP], uint16_t(num(field(t, "spin_up"))));
        const json tests = field(t, "tests");
        for (size_t i = 0; i < 3 && tests.is_array() && i < tests.size(); ++i)
            put_le16(&r[FCA_THR_TESTS + 2 * i], uint16_t(num(tests[i])));
        put_le32(&r[FCA_THR_REALLOC], uint32_t(num(field(t, "realloc"))));
    }
    return r;
}

json backplane(const json &ctlr, size_t index) {
    const json all = field(box_of(ctlr), "backplanes");
    return all.is_array() && index < all.size() ? all[index] : json();
}

std::vector<uint8_t> box_reply(const json &ctlr, uint8_t code, uint8_t bus) {
    std::vector<uint8_t> r(FCA_BOX_LEN, 0);
    if (code == FCA_CMD_SENSE_BOX) put_bytes(r, FCA_BOX_CHASSIS, bytes(field(box_of(ctlr), "chassis")), 31);
    else put_bytes(r, FCA_BUS_FIRMWARE, bytes(field(backplane(ctlr, bus), "firmware")), 4);
    return r;
}

std::vector<uint8_t> backplane_page(const json &ctlr, uint16_t bus) {
    std::vector<uint8_t> r(FCA_PAGE_LENGTH, 0);
    const json bp = bus ? backplane(ctlr, bus - 1u) : json();
    r[FCA_PG_BAYS] = uint8_t(num(field(bp, "bays")));
    r[FCA_PG_DUPLEX] = uint8_t(num(field(bp, "duplex")));
    return r;
}

std::vector<uint8_t> logdrv_status_reply(const json &ctlr, uint8_t unit) {
    std::vector<uint8_t> r(FCA_LOGDRV_STATUS_LEN, 0);
    r[0] = FCA_LOGDRV_NOT_CONFIGURED;
    const json lds = field(at("boxes", field(ctlr, "box")), "logical_drives");
    if (lds.is_array())
        for (const auto &ld : lds)
            if (num(field(ld, "unit"), ~0ull) == unit) {
                r[0] = uint8_t(num(field(ld, "status"), 0));
                put_le32(&r[FCA_LDS_FAILED_MAP], bay_map(field(ld, "failed")));
                put_le32(&r[FCA_LDS_BLOCKS_LEFT], uint32_t(num(field(ld, "blocks_left"))));
                r[FCA_LDS_REBUILD_BAY] = uint8_t(num(field(ld, "rebuild_bay")));
                put_le32(&r[FCA_LDS_SPARES_USED], bay_map(field(ld, "spares_used")));
                r[FCA_LDS_CONFIG_FLAG] = uint8_t(num(field(ld, "rebuild_flag")));
                const json rep = field(ld, "replaced");
                for (int b = 0; b < FCA_BAYS && rep.is_object(); ++b)
                    r[FCA_LDS_REPLACED + size_t(b)] = uint8_t(num(field(rep, std::to_string(b).c_str())));
            }
    return r;
}

// Counters of the selector-0 monitor reply: name, offset, width.
struct fca_counter {
    const char *name;
    size_t off;
    int width;
};
const fca_counter counters[] = {
    {"minutes", 68, 32},         {"reads", 72, 32},           {"hard_reads", 76, 32},
    {"hard_read_errors", 80, 32}, {"recovered_read_errors", 84, 32}, {"writes", 96, 32},
    {"hard_writes", 100, 32},    {"hard_write_errors", 104, 32}, {"recovered_write_errors", 108, 32},
    {"seeks", 112, 32},          {"hard_seeks", 116, 32},     {"seek_errors", 120, 32},
    {"hard_seek_errors", 124, 32}, {"reallocations", 146, 32}, {"other_timeouts", 152, 16},
    {"bad_recovered_reads", 158, 16}, {"bad_recovered_writes", 160, 16}, {"format_errors", 162, 16},
    {"not_ready_errors", 166, 32}, {"bus_faults", 178, 32},   {"hot_plugs", 182, 32},
    {"media_errors", 198, 16},   {"hardware_errors", 200, 16}, {"aborted_commands", 202, 16},
    {"spin_up_errors", 204, 16}, {"bad_target_errors", 206, 16},
};

std::vector<uint8_t> monitor_reply(const json &ctlr, uint8_t code, uint8_t bay, uint8_t selector) {
    const json d = member(ctlr, "drives", "bay", bay);
    std::vector<uint8_t> r(code == FCA_CMD_MONITOR_DATA ? FCA_MONITOR_DATA_LEN : FCA_MONITOR_CTRL_LEN, 0);
    if (code == FCA_CMD_MONITOR_CTRL) {
        static constexpr size_t at[5] = {29, 33, 35, 37, 41};
        const json c = field(d, "controls");
        for (size_t i = 0; i < 5 && c.is_array() && i < c.size(); ++i) r[at[i]] = uint8_t(num(c[i]));
        return r;
    }
    const json m = field(d, selector ? "current" : "baseline");
    if (!selector)
        for (const auto &c : counters) {
            const uint64_t v = num(field(m, c.name));
            if (c.width == 32) put_le32(&r[c.off], uint32_t(v));
            else put_le16(&r[c.off], uint16_t(v));
        }
    else put_le16(&r[132], uint16_t(num(field(m, "spin_up"))));
    const json tests = field(m, "tests");
    for (size_t i = 0; i < 3 && tests.is_array() && i < tests.size(); ++i) put_le16(&r[136 + 2 * i], uint16_t(num(tests[i])));
    return r;
}

std::vector<uint8_t> accel_reply(const json &ctlr) {
    std::vector<uint8_t> r(FCA_ACCEL_LEN, 0);
    const json a = field(ctlr, "accel");
    put_le32(&r[FCA_ACC_UNUSED_MAP], uint32_t(num(field(a, "unused_map"))));
    put_le16(&r[FCA_ACC_READ_CACHE], uint16_t(num(field(a, "read_cache"))));
    put_le16(&r[FCA_ACC_WRITE_CACHE], uint16_t(num(field(a, "write_cache"))));
    r[FCA_ACC_NOT_USABLE] = field(a, "not_usable") == json(true);
    put_le32(&r[FCA_ACC_FLAGS], uint32_t(num(field(a, "flags"))));
    put_le16(&r[FCA_ACC_ERROR], uint16_t(num(field(a, "error"))));
    put_le16(&r[FCA_ACC_MEMORY], uint16_t(num(field(a, "memory"))));
    put_le16(&r[FCA_ACC_BATTERIES], uint16_t(num(field(a, "batteries"))));
    put_le16(&r[FCA_ACC_CHARGED], uint16_t(num(field(a, "charged"))));
    put_le16(&r[FCA_ACC_READ_ERRORS], uint16_t(num(field(a, "read_errors"))));
    put_le16(&r[FCA_ACC_WRITE_ERRORS], uint16_t(num(field(a, "write_errors"))));
    put_le16(&r[FCA_ACC_FAILED_BATT], uint16_t(num(field(a, "failed"))));
    return r;
}

// The controller's next event not given yet (how many were given is kept
// in the simulation's state, by node).
std::vector<uint8_t> event_reply(const std::string &path, const json &ctlr) {
    std::vector<uint8_t> r(FCA_EVENT_LEN, 0);
    const json events = field(ctlr, "events");
    const uint64_t given = num(field(field(state_read(), "fca_events"), path.c_str()));
    if (!events.is_array() || given >= events.size()) return r;
    const json &e = events[size_t(given)];
    put_le16(&r[FCA_EVT_CLASS], uint16_t(num(field(e, "class"))));
    put_le16(&r[FCA_EVT_SUBCLASS], uint16_t(num(field(e, "subclass"))));
    put_le16(&r[FCA_EVT_DETAIL], uint16_t(num(field(e, "detail"))));
    r[FCA_EVT_OLD] = uint8_t(num(field(e, "old")));
    r[FCA_EVT_NEW] = uint8_t(num(field(e, "new")));
    state_update([&](json &st) { st["fca_events"][path] = given + 1; });
    return r;
}

std::optional<std::vector<uint8_t>> enclosure_page(const json &ctlr, uint8_t page) {
    const json e = field(box_of(ctlr), "enclosure");
    if (!e.is_object()) return std::nullopt;
    std::vector<uint8_t> r(FCA_PAGE_LENGTH, 0);
    if (page == FCA_PAGE_POWER) {
        const json sup = field(e, "supplies");
        for (size_t i = 0; i < 2 && sup.is_array() && i < sup.size(); ++i) r[FCA_PG_SUPPLY1 + 2 * i] = uint8_t(num(sup[i]));
    } else if (page == FCA_PAGE_FANS) {
        r[FCA_PG_FAN_STATE] = uint8_t(num(field(e, "fan")));
    } else if (page == FCA_PAGE_TEMPERATURE) {
        const json sensors = field(e, "sensors");
        for (size_t i = 0; i < 3 && sensors.is_array() && i < sensors.size(); ++i)
            for (size_t k = 0; k < 4 && sensors[i].is_array() && k < sensors[i].size(); ++k)
                r[FCA_PG_SENSOR1 + 4 * i + k] = uint8_t(num(sensors[i][k]));
    } else {
        return std::nullopt;
    }
    return r;
}

// The controller commands the simulated controller knows, with the command
// block byte that names their unit or bay (0: none).
struct known_entry {
    uint8_t code;
    size_t arg_byte;
};
const known_entry known[] = {
    {FCA_CMD_ID_LOGDRV, FCA_CDB_UNIT},      {FCA_CMD_ID_CTLR, 0},
    {FCA_CMD_SENSE_LOGDRV, FCA_CDB_UNIT},   {FCA_CMD_ID_PHYDRV, FCA_CDB_PARAM5},
    {FCA_CMD_SENSE_CONFIG, FCA_CDB_UNIT},   {FCA_CMD_SENSE_BOX, 0},
    {FCA_CMD_SENSE_BUS, FCA_CDB_PARAM5},    {FCA_CMD_SENSE_SUBSYS, 0},
    {FCA_CMD_LOGDRV_PARAMS, FCA_CDB_UNIT},  {FCA_CMD_MONITOR_DATA, FCA_CDB_PARAM2},
    {FCA_CMD_THRESHOLDS, FCA_CDB_PARAM2},   {FCA_CMD_MONITOR_CTRL, FCA_CDB_PARAM2},
    {FCA_CMD_ACCEL_STATUS, 0},              {FCA_CMD_READ_EVENT, 0},
};

// The entry of `table` (an object keyed "<a>" or "<a>/<b>", numbers in any
// form num() reads) for a and b; "<a>/<b>" goes before "<a>".
std::optional<std::vector<uint8_t>> keyed(const json &table, unsigned a, long b) {
    if (!table.is_object()) return std::nullopt;
    std::optional<std::vector<uint8_t>> plain;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const std::string key = it.key();
        const size_t slash = key.find('/');
        if (num(json(key.substr(0, slash)), ~0ull) != a) continue;
        if (slash == std::string::npos) plain = bytes(it.value());
        else if (b >= 0 && num(json(key.substr(slash + 1)), ~0ull) == uint64_t(b)) return bytes(it.value());
    }
    return plain;
}

std::optional<std::vector<uint8_t>> controller_answer(const std::string &path, const json &ctlr, const uint8_t *cdb) {
    const uint8_t code = cdb[FCA_CDB_COMMAND];
    const known_entry *k = nullptr;
    for (const auto &e : known)
        if (e.code == code) k = &e;
    if (!k) return std::nullopt;
    const long arg = k->arg_byte ? cdb[k->arg_byte] : -1;
    if (auto raw = keyed(field(ctlr, "replies"), code, arg)) return raw;
    if (code == FCA_CMD_SENSE_SUBSYS) return subsystem_reply(ctlr);
    switch (code) {
    case FCA_CMD_SENSE_LOGDRV: return logdrv_status_reply(ctlr, cdb[FCA_CDB_UNIT]);
    case FCA_CMD_ID_CTLR: return identify_ctlr_reply(ctlr);
    case FCA_CMD_ID_LOGDRV:
    case FCA_CMD_SENSE_CONFIG:
    case FCA_CMD_LOGDRV_PARAMS: return logdrv_reply(ctlr, code, cdb[FCA_CDB_UNIT]);
    case FCA_CMD_ID_PHYDRV:
    case FCA_CMD_THRESHOLDS: return drive_reply(ctlr, code, uint8_t(arg));
    case FCA_CMD_SENSE_BOX:
    case FCA_CMD_SENSE_BUS: return box_reply(ctlr, code, uint8_t(arg));
    case FCA_CMD_MONITOR_DATA: return monitor_reply(ctlr, code, uint8_t(arg), cdb[FCA_CDB_PARAM3]);
    case FCA_CMD_MONITOR_CTRL: return monitor_reply(ctlr, code, uint8_t(arg), 0);
    case FCA_CMD_ACCEL_STATUS: return accel_reply(ctlr);
    case FCA_CMD_READ_EVENT: return event_reply(path, ctlr);
    default: return std::vector<uint8_t>();
    }
}

int passthrough(const std::string &path, const json &ctlr, unsigned long arg) {
    const auto *a = reinterpret_cast<const uint8_t *>(arg);
    if (!a) return fail(EFAULT);
    const uint32_t lc = le32(a), node = le32(a + 4), raddr = le32(a + 16);
    const auto *rq = static_cast<const uint8_t *>(lowmem_resolve(raddr, sizeof(fca_request)));
    if (!rq) return fail(EFAULT);
    const uint8_t *cdb = rq;
    const uint16_t bus = le16(rq + 16), target = le16(rq + 18);
    const uint32_t length = le32(rq + 20), baddr = le32(rq + 68);
    bool zeros = le32(a + 8) == 0 && le32(a + 12) == 0 && rq[73] == 0 && rq[74] == 0 && rq[75] == 0;
    for (size_t i = 24; i < 68; ++i) zeros = zeros && rq[i] == 0;
    const bool enclosure = cdb[0] == FCA_SCSI_READ6 && cdb[FCA_CDB_SCSI_LENGTH] == 6;
    json seen = {{"request", FCA_PASSTHROUGH}, {"lc", lc}, {"node", node}, {"cdb", to_hex(cdb, FCA_CDB_SIZE)},
                 {"bus", bus}, {"target", target}, {"length", length}, {"mark", rq[72]}, {"zeros", zeros}};
    if (enclosure) seen["page"] = cdb[3];
    else seen["command"] = cdb[FCA_CDB_COMMAND];
    note_request(path, seen);

    if (rq[72] != FCA_REQUEST_MARK || !zeros) return fail(EINVAL);
    auto *data = static_cast<uint8_t *>(lowmem_resolve(baddr, length));
    if (length && !data) return fail(EFAULT);
    std::optional<std::vector<uint8_t>> answer;
    sim_fault f;
    if (enclosure) {
        // READ(6): page in byte 3, allocation length in byte 4, to the
        // enclosure processor at target 7.
        const uint8_t page = cdb[3];
        if (target != FCA_ENCLOSURE_TARGET || cdb[4] != length || cdb[1] || cdb[2] || cdb[5]) return fail(EINVAL);
        if (fault_hits(path, "page", page, &f)) return errno = f.err, f.result;
        answer = keyed(field(at("boxes", field(ctlr, "box")), "pages"), page, bus);
        if (!answer) answer = enclosure_page(ctlr, page);
        if (!answer) answer = page == FCA_PAGE_BACKPLANE ? backplane_page(ctlr, bus) : std::vector<uint8_t>();
    } else {
        if (cdb[FCA_CDB_MARK] != FCA_REQUEST_MARK) return fail(EINVAL);
        if ((uint32_t(cdb[FCA_CDB_LEN_HIGH]) << 8 | cdb[FCA_CDB_LEN_LOW]) != length) return fail(EINVAL);
        if (fault_hits(path, "command", cdb[FCA_CDB_COMMAND], &f)) return errno = f.err, f.result;
        answer = controller_answer(path, ctlr, cdb);
        if (!answer) return fail(EIO);
    }
    answer->resize(length, 0);
    if (length) std::memcpy(data, answer->data(), length);
    return 0;
}

int pci_info(const json &ctlr, unsigned long arg) {
    const json ad = at("adapters", field(ctlr, "adapter"));
    if (!ad.is_object()) return fail(EIO);
    fca_pci_info info{};
    info.bus = uint8_t(num(field(ad, "bus")));
    info.devfn = uint8_t(num(field(ad, "device")) << 3 | (num(field(ad, "function")) & 7));
    put_le32(info.board_id, uint32_t(num(field(ad, "board_id"))));
    std::memcpy(reinterpret_cast<void *>(arg), &info, sizeof info);
    return 0;
}

// SCSI_IOCTL_GET_PCI: the host's PCI name as the kernel gives it, in a
// 20-byte field.
int pci_name(const json &adapter, unsigned long arg) {
    char name[FCA_SCSI_PCI_KERNEL_SIZE + 1] = {};
    snprintf(name, sizeof name, "0000:%02x:%02x.%u", unsigned(num(field(adapter, "bus"))) & 0xFF,
             unsigned(num(field(adapter, "device"))) & 0x1F, unsigned(num(field(adapter, "function"))) & 7);
    std::memcpy(reinterpret_cast<void *>(arg), name, FCA_SCSI_PCI_KERNEL_SIZE);
    return 0;
}

int driver_version(unsigned long arg) {
    const json v = field(section("fca"), "driver_version");
    if (!v.is_object()) return fail(EIO);
    const uint32_t w = uint32_t(num(field(v, "major"))) << 16 | uint32_t(num(field(v, "minor")) & 0xFF) << 8 |
                       uint32_t(num(field(v, "revision")) & 0xFF);
    put_le32(reinterpret_cast<void *>(arg), w);
    return 0;
}

}  // namespace

int fca_ioctl(sim_node &n, unsigned long request, unsigned long arg) {
    if (!arg) return fail(EFAULT);
    const json ctlr = unit_config(n);
    if (field(ctlr, "adapter").is_null()) {
        // A disk of another driver knows none of this driver's requests.
        note_request(n.path, {{"request", request}});
        const bool pci = field(ctlr, "pci") == json(true);
        if (request == FCA_SCSI_GET_PCI && pci) return pci_name(json(), arg);
        return fail(request == FCA_SCSI_GET_PCI ? ENXIO : ENOTTY);
    }
    // A controller that no longer answers, or whose adapter was taken out,
    // answers no request at all.
    if (field(ctlr, "answering") == json(false) || !at("adapters", field(ctlr, "adapter")).is_object()) {
        note_request(n.path, {{"request", request}});
        return fail(ENXIO);
    }
    switch (request) {
    case FCA_SCSI_GET_PCI:
        note_request(n.path, {{"request", request}});
        return pci_name(at("adapters", field(ctlr, "adapter")), arg);
    case FCA_GET_PCI_INFO:
        note_request(n.path, {{"request", request}});
        return pci_info(ctlr, arg);
    case FCA_GET_DRIVER_VERSION:
        note_request(n.path, {{"request", request}});
        return driver_version(arg);
    case FCA_PASSTHROUGH: return passthrough(n.path, ctlr, arg);
    default: return fail(ENOTTY);
    }
}

}  // namespace vlxsim
