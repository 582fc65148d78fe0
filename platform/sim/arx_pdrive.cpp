// The physical drives of a simulated array controller: their identify,
// monitor-and-performance pages, thresholds, controls and capacity replies
// and the controller's threshold-violation reply. Keys of an entry of the
// controller's "physical_drives" (arx_ctlr.cpp), all optional:
//   "model" (40 characters), "serial" (20), "firmware" (4),
//   "block_size" (512), "blocks" (17783240): identify and capacity replies,
//   "monitored" (identify byte 104 bit 2), "prefail" (byte 104 bit 1),
//   "transfer" (identify byte 103: bit 2 wide, 3 fast, 6 faster, 7 fastest),
//   "counters": {name: value} with the names of COUNTERS below,
//   "functional": [[base, now], x3] (base in page 0, now in page 1),
//   "monitoring" (true: every controls word has its enabled bit),
//   "violated": [name of a controls word] (its passed bit set),
//   "thresholds": {name: value} with the names of THRESHOLDS below,
//   "threshold_passed" (bit 0 of the drive's byte of the 0xA3 reply),
//   "capacity": false (the drive does not answer read capacity).
// Read capacity reaches the drive by the target (block bits 24-31) and bus
// (bits 16-23); a position without a drive does not answer.
#include <cerrno>
#include <cstring>
#include <string>

#include "arxdrv.h"
#include "le_bytes.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

constexpr uint32_t PAGE1 = 0x10000;
constexpr unsigned DEFAULT_BLOCKS = 17783240;

struct field_row {
    const char *name;
    uint8_t page;      // 0 or 1
    unsigned at;
    uint8_t width;     // 2 or 4
};
constexpr field_row COUNTERS[] = {
    {"ref_minutes", 0, PHYS_REF_MINUTES, 4},   {"reads", 0, PHYS_READS, 4},
    {"hreads", 0, PHYS_HREADS, 4},             {"hard_read_errs", 0, PHYS_HARD_READ_ERRS, 4},
    {"recv_read_errs", 0, PHYS_RECV_READ_ERRS, 4}, {"writes", 0, PHYS_WRITES, 4},
    {"hwrites", 0, PHYS_HWRITES, 4},           {"hard_write_errs", 0, PHYS_HARD_WRITE_ERRS, 4},
    {"recv_write_errs", 0, PHYS_RECV_WRITE_ERRS, 4}, {"seeks", 0, PHYS_SEEKS, 4},
    {"hseeks", 0, PHYS_HSEEKS, 4},             {"seek_errs", 0, PHYS_SEEK_ERRS, 4},
    {"hseek_errs", 0, PHYS_HSEEK_ERRS, 4},     {"spinup_time", 1, PHYS_SPINUP_TIME, 2},
    {"fact_reallocs", 0, PHYS_FACT_REALLOCS, 4}, {"used_reallocs", 0, PHYS_USED_REALLOCS, 4},
    {"drq_timeouts", 0, PHYS_DRQ_TIMEOUTS, 2}, {"other_timeouts", 0, PHYS_OTHER_TIMEOUTS, 2},
    {"spinup_retries", 0, PHYS_SPINUP_RETRIES, 2}, {"bad_recv_reads", 0, PHYS_BAD_RECV_READS, 2},
    {"bad_recv_writes", 0, PHYS_BAD_RECV_WRITES, 2}, {"format_errs", 0, PHYS_FORMAT_ERRS, 2},
    {"post_errs", 0, PHYS_POST_ERRS, 2},       {"not_ready_errs", 0, PHYS_NOT_READY_ERRS, 4},
    {"realloc_aborts", 0, PHYS_REALLOC_ABORTS, 4}, {"irq_deglitches", 0, PHYS_IRQ_DEGLITCHES, 4},
    {"bus_faults", 0, PHYS_BUS_FAULTS, 4},     {"hot_plugs", 0, PHYS_HOT_PLUGS, 4},
    {"media_errs", 0, PHYS_MEDIA_ERRS, 2},     {"hardware_errs", 0, PHYS_HARDWARE_ERRS, 2},
    {"aborted_cmds", 0, PHYS_ABORTED_CMDS, 2}, {"spinup_errs", 0, PHYS_SPINUP_ERRS, 2},
    {"bad_target_errs", 0, PHYS_BAD_TARGET_ERRS, 2},
};
// Threshold reply fields (page unused).
constexpr field_row THRESHOLDS[] = {
    {"ref_minutes", 0, 2, 4},      {"hard_read_errs", 0, 6, 4},   {"recv_read_errs", 0, 10, 4},
    {"hard_write_errs", 0, 22, 4}, {"recv_write_errs", 0, 26, 4}, {"seek_errs", 0, 30, 4},
    {"hseek_errs", 0, 34, 4},      {"drq_timeouts", 0, 56, 2},    {"other_timeouts", 0, 58, 2},
    {"spinup_retries", 0, 62, 2},  {"bad_recv_reads", 0, 64, 2},  {"bad_recv_writes", 0, 66, 2},
    {"format_errs", 0, 68, 2},     {"post_errs", 0, 70, 2},       {"not_ready_errs", 0, 72, 4},
    {"realloc_aborts", 0, 76, 4},  {"irq_deglitches", 0, 80, 4},  {"bus_faults", 0, 84, 4},
    {"hot_plugs", 0, 88, 4},       {"media_errs", 0, 96, 2},      {"hardware_errs", 0, 98, 2},
    {"aborted_cmds", 0, 100, 2},   {"spinup_errs", 0, 102, 2},    {"bad_target_errs", 0, 104, 2},
};
// The controls words by the name of what they enable.
struct word_row {
    const char *name;
    unsigned at;
};
constexpr word_row CONTROLS[] = {
    {"ref_minutes", 6},     {"hard_read_errs", 10}, {"recv_read_errs", 12}, {"hard_write_errs", 18},
    {"recv_write_errs", 20}, {"seek_errs", 24},     {"spinup_time", 28},    {"funct_test1", 32},
    {"funct_test2", 34},    {"funct_test3", 36},    {"used_reallocs", 40},  {"drq_timeouts", 42},
    {"other_timeouts", 44}, {"spinup_retries", 48}, {"bad_recv_reads", 50}, {"bad_recv_writes", 52},
    {"format_errs", 54},    {"post_errs", 56},      {"not_ready_errs", 58}, {"realloc_aborts", 60},
    {"irq_deglitches", 62}, {"bus_faults", 64},     {"hot_plugs", 66},      {"media_errs", 74},
    {"hardware_errs", 76},  {"aborted_cmds", 78},   {"spinup_errs", 80},    {"bad_target_errs", 82},
};

void put(uint8_t *r, unsigned at, uint8_t width, uint64_t v) {
    if (width == 2) put_le16(r + at, uint16_t(v));
    else put_le32(r + at, uint32_t(v));
}

void put_text(uint8_t *at, const json &t, size_t max) {
    if (!t.is_string()) return;
    const std::string s = t.get<std::string>();
    std::memcpy(at, s.data(), s.size() < max ? s.size() : max);
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool flag(const json &d, const char *key) { return field(d, key).is_boolean() && field(d, key).get<bool>(); }

// The drive entry at position p, or null.
json drive_at(const json &c, unsigned per_bus, int p) {
    const json *drives = member(&c, "physical_drives");   // in place: the list is long
    if (!drives || !drives->is_array()) return nullptr;
    for (const auto &d : *drives)
        if (pdrive_position(d, per_bus) == p) return d.is_object() ? d : json::object();
    return nullptr;
}

void identify(const json &d, uint8_t *r) {
    put_le16(r + IDP_BLOCK_SIZE, uint16_t(num(field(d, "block_size"), 512)));
    put_le32(r + IDP_BLOCK_COUNT, uint32_t(num(field(d, "blocks"), DEFAULT_BLOCKS)));
    put_text(r + IDP_MODEL, field(d, "model"), IDP_MODEL_LEN);
    r[IDP_TRANSFER] = uint8_t(num(field(d, "transfer"), 0));
    if (flag(d, "monitored")) r[IDP_MONITOR_FLAGS] |= 4;
    if (flag(d, "prefail")) r[IDP_MONITOR_FLAGS] |= IDP_PREFAIL;
}

void page(const json &d, unsigned which, uint8_t *r) {
    if (which == 0) put_text(r + PHYS_SERIAL, field(d, "serial"), PHYS_SERIAL_LEN);
    else put_text(r + PHYS_FW_REV, field(d, "firmware"), PHYS_FW_REV_LEN);
    const json counters = field(d, "counters");
    for (const field_row &f : COUNTERS)
        if (f.page == which && counters.contains(f.name)) put(r, f.at, f.width, num(counters[f.name]));
    const json ft = field(d, "functional");
    if (ft.is_array())
        for (size_t i = 0; i < ft.size() && i < 3; ++i)
            if (ft[i].is_array() && ft[i].size() == 2) put_le16(r + PHYS_FUNCT_TEST + 2 * i, uint16_t(num(ft[i][which])));
}

void thresholds(const json &d, uint8_t *r) {
    const json t = field(d, "thresholds");
    for (const field_row &f : THRESHOLDS)
        if (t.contains(f.name)) put(r, f.at, f.width, num(t[f.name]));
}

void controls(const json &d, uint8_t *r) {
    const bool on = !field(d, "monitoring").is_boolean() || field(d, "monitoring").get<bool>();
    const json violated = field(d, "violated");
    for (const word_row &w : CONTROLS) {
        uint16_t v = on ? MPC_ENABLED : 0;
        if (violated.is_array())
            for (const auto &n : violated)
                if (n.is_string() && n.get<std::string>() == w.name) v |= MPC_VIOLATED;
        put_le16(r + w.at, v);
    }
}

}  // namespace

int pdrive_position(const json &d, unsigned per_bus) {
    if (d.is_number() || d.is_string()) return int(num(d, uint64_t(-1)));
    if (d.contains("position")) return int(num(d["position"], uint64_t(-1)));
    if (d.contains("bus")) return int(num(d["bus"]) * per_bus + num(field(d, "target")));
    return -1;
}

bool pdrive_command(uint8_t code) {
    switch (code) {
    case CMD_ID_PDRIVE: case CMD_RET_PHYS_STAT: case CMD_MP_THRESHOLDS: case CMD_MP_CONTROLS:
    case CMD_READ_CAPACITY: case CMD_THRESHOLD_STATUS: case CMD_ERROR_LOG:
        return true;
    default:
        return false;
    }
}

int pdrive_answer(const json &c, unsigned per_bus, const ctlr_command &cmd, uint8_t *r) {
    if (cmd.code == CMD_THRESHOLD_STATUS) {
        const json drives = field(c, "physical_drives");
        if (drives.is_array())
            for (const auto &d : drives) {
                const int p = pdrive_position(d, per_bus);
                if (p >= 0 && p < LEN_THRESHOLD_STATUS && d.is_object() && flag(d, "threshold_passed")) r[p] |= 1;
            }
        return 0;
    }
    if (cmd.code == CMD_READ_CAPACITY) {
        const int p = int((cmd.block >> 16 & 0xFF) * per_bus + (cmd.block >> 24));
        const json d = drive_at(c, per_bus, p);
        if (d.is_null() || (field(d, "capacity").is_boolean() && !field(d, "capacity").get<bool>())) return fail(EIO);
        const uint64_t blocks = num(field(d, "blocks"), DEFAULT_BLOCKS);
        put_be32(r + CAP_LAST_BLOCK, uint32_t(blocks ? blocks - 1 : 0));
        put_be32(r + CAP_BLOCK_SIZE, uint32_t(num(field(d, "block_size"), 512)));
        return 0;
    }
    const json d = drive_at(c, per_bus, int((cmd.block >> 24) & 0x7F));
    if (d.is_null()) return 0;   // zeros: no drive answers there
    switch (cmd.code) {
    case CMD_ID_PDRIVE: identify(d, r); break;
    case CMD_RET_PHYS_STAT: page(d, cmd.block & PAGE1 ? 1 : 0, r); break;
    case CMD_MP_THRESHOLDS: thresholds(d, r); break;
    case CMD_MP_CONTROLS: controls(d, r); break;
    case CMD_ERROR_LOG: error_log_reply(d, r); break;
    }
    return 0;
}

}  // namespace vlxsim
