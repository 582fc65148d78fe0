/*
 * Translates drive positions into the bit maps of the controller's replies and keeps the buffers
 * of the drives found there. With extended addressing a position is bus times positions per bus
 * plus the place on the bus, with one 16-bit word per bus; otherwise a flat numbering is used. The
 * functions work on the controller being visited, whose identify reply must be in place.
 * reset_drive_buffers sets the positions per bus, alloc_drive_buffers then the number of positions
 * and the buffers, fetch_phys_drive_data fills them, and set_monitor_modes reads the result.
 */
#include "agents/array/drives.h"

#include <cstdio>
#include <cstring>

#include "agents/array/state.h"
#include "agents/array/transport.h"
#include "common/log.h"
#include "le_bytes.h"

namespace {

constexpr unsigned FLAT_PER_BUS = 7;
// Two buses of FLAT_PER_BUS positions each.
constexpr unsigned FLAT_POSITIONS = 14;
constexpr unsigned LDS_BUS_FAILED_MAP = 539;
constexpr uint32_t PAGE1 = 0x10000;
constexpr uint32_t PHYS_STAT_FLAGS = 0x200;

const uint8_t *identify() { return arx().r.identify; }
bool spares_in_members() {
    const poll_context &c = arx().ctx;
    return (c.board_id & 0xFF) == 0x10 || c.new_features;
}
slot_drives &drives() { return arx().drives[arx().ctx.slot]; }

// The reply length follows from the command code alone, so the buffer must be large enough for
// that command's reply.
int cmd(uint8_t code, void *buf, uint32_t block) {
    const poll_context &c = arx().ctx;
    return arx_command(c.fd, c.driver, code, buf, cmd_reply_length(code), 0, block);
}

}  // namespace

int extended_addressing() { return (identify()[IDC_FLAGS] & IDC_BUS_ADDRESSING) != 0; }

// Tests the presence bit in the identify reply. With extended addressing and 16 positions per bus,
// position 18 is bit 2 of the word of bus 1; flat positions are bits of a single 32-bit map.
int drive_present(unsigned p) {
    const unsigned d = arx().ctx.per_bus;
    if (extended_addressing()) {
        const unsigned bus = p / d;
        if (d == 0 || bus >= ARX_MAP_BUSES) return 0;
        return (le16(identify() + IDC_BUS_DRIVE_MAP + 2 * bus) >> (p % d)) & 1;
    }
    return p < 32 && ((le32(identify() + IDC_DRIVE_MAP) >> p) & 1);
}

// Flat controllers always count as having drives. For the others the member maps decide, so
// merge_log_drive_members must have run before.
int has_phys_drives() {
    if (!extended_addressing()) return 1;
    // One word per bus, whatever the positions of a bus.
    unsigned buses = identify()[IDC_BUS_COUNT];
    if (buses > ARX_MAP_BUSES) buses = ARX_MAP_BUSES;
    for (unsigned b = 0; b < buses; ++b)
        if (arx().r.member_map[b]) return 1;
    return 0;
}

// Flat positions are split seven to a word here: position 9 is bit 2 of word 1. A map with all
// flat positions in one word needs drive_in_word_map instead.
int drive_in_map(unsigned p, const uint16_t *map) {
    const unsigned d = extended_addressing() ? arx().ctx.per_bus : FLAT_PER_BUS;
    if (d == 0 || p / d >= ARX_MAP_BUSES) return 0;
    return (map[p / d] >> (p % d)) & 1;
}

// Flat positions are all in the first word here, so position 9 is bit 9 of word 0.
// set_drive_in_word_map writes the same layout, and the two must stay in step.
int drive_in_word_map(unsigned p, const uint16_t *map) {
    if (extended_addressing()) return drive_in_map(p, map);
    return p < 16 && ((map[0] >> p) & 1);
}

void set_drive_in_word_map(unsigned p, uint16_t *map) {
    if (!extended_addressing()) {
        if (p < 16) map[0] |= uint16_t(1u << p);
        return;
    }
    const unsigned d = arx().ctx.per_bus;
    if (d != 0 && p / d < ARX_MAP_BUSES) map[p / d] |= uint16_t(1u << (p % d));
}

unsigned drive_bus_index(unsigned p) {
    if (extended_addressing()) return arx().ctx.per_bus ? p / arx().ctx.per_bus : 0;
    return p > 6 && arx().ctx.new_features ? 1 : 0;
}

// Extended addressing is marked by the top bit: position 5 is sent as 0x85.
uint8_t drive_byte(unsigned p) { return uint8_t(extended_addressing() ? p | 0x80 : p); }

// Bits are only added, so calls for several logical drives collect their members. The status reply
// held must be that of logical drive j. With extended addressing a call merges just the word of
// the bus of p, so each bus needs a call of its own.
void merge_log_drive_members(unsigned j, unsigned p) {
    ctlr_replies &r = arx().r;
    const uint8_t *cfg = r.config[j];
    if (extended_addressing()) {
        const unsigned b = drive_bus_index(p);
        if (b >= ARX_MAP_BUSES) return;
        r.member_map[b] |= le16(cfg + CFG_BUS_MEMBER_MAP + 2 * b);
        r.member_map[b] |= le16(cfg + CFG_BUS_SPARE_MAP + 2 * b);
        r.failed_map[b] |= le16(r.ldrive_status + LDS_BUS_FAILED_MAP + 2 * b);
        return;
    }
    r.member_map[0] |= uint16_t(le32(cfg + CFG_MEMBER_MAP));
    if (spares_in_members()) r.member_map[0] |= uint16_t(le32(cfg + CFG_SPARE_MAP));
    r.failed_map[0] |= uint16_t(le32(r.ldrive_status + LDS_FAILED_MAP));
}

// The spare map of the slot collects the bits of all logical drives merged, while the words stored
// under j belong to that drive alone.
void merge_log_drive_spares(unsigned j, unsigned p) {
    const uint8_t *cfg = arx().r.config[j];
    slot_drives &s = drives();
    if (extended_addressing()) {
        const unsigned b = drive_bus_index(p);
        if (b >= ARX_MAP_BUSES) return;
        const uint16_t w = le16(cfg + CFG_BUS_SPARE_MAP + 2 * b);
        s.spare_map[b] |= w;
        s.ldrive_spare_word[j] = w;
        s.bus_spare_word[b][j] = w;
        return;
    }
    s.spare_map[0] |= uint16_t(le32(cfg + CFG_SPARE_MAP));
    s.ldrive_spare_word[j] = le16(cfg + CFG_SPARE_MAP);
}

void reset_drive_buffers() {
    poll_context &c = arx().ctx;
    c.per_bus = extended_addressing() ? identify()[IDC_DRIVES_PER_BUS] : FLAT_PER_BUS;
    // Positions beyond the tables are not looked at.
    if (c.per_bus == 0 || c.per_bus > 16) c.per_bus = 16;
    slot_drives &s = drives();
    // Buffers and records are dropped only while first_seen is set; clearing it below lets them
    // last through later calls.
    if (!s.first_seen) return;
    for (unsigned p = 0; p < ARX_POSITIONS; ++p) {
        s.buf[p].reset();
        s.memory[p].reset();
        s.record[p].reset();
    }
    std::memset(s.box_text, 0, sizeof s.box_text);
    s.first_seen = false;
}

void alloc_drive_buffers() {
    poll_context &c = arx().ctx;
    c.positions = extended_addressing() ? identify()[IDC_BUS_COUNT] * c.per_bus : FLAT_POSITIONS;
    if (c.positions > ARX_POSITIONS) c.positions = ARX_POSITIONS;
    slot_drives &s = drives();
    for (unsigned p = 0; p < c.positions; ++p) {
        if (!drive_present(p)) continue;
        if (!s.buf[p]) s.buf[p] = std::make_unique<drive_buffers>();
        // Memory and record are made together and kept when present, so what is remembered about a
        // drive survives the next call.
        if (!s.memory[p]) {
            s.memory[p] = std::make_unique<drive_memory>();
            s.record[p] = std::make_unique<drive_record>();
        }
    }
}

void fetch_phys_drive_data() {
    const poll_context &c = arx().ctx;
    slot_drives &s = drives();
    for (unsigned p = 0; p < c.positions; ++p) {
        if (!drive_present(p) || !s.buf[p]) continue;
        // Marked before the commands are sent, so a drive counts as seen even when they fail.
        mark_drive_seen(c.slot, p);
        drive_buffers &b = *s.buf[p];
        // The drive byte goes into the top eight bits of the block number and the page and flag
        // bits below it: drive byte 0x85 with page 1 gives 0x85010200. A failed command is logged
        // and the next one is still sent.
        const uint32_t at = uint32_t(drive_byte(p)) << 24;
        if (c.perf_capable && cmd(CMD_ID_PDRIVE, b.id_pdrive, at) < 0)
            log_printf(stderr, "ID_PDRIVE passthru failed: slot %d, drive %u\n", c.slot, p);
        if (cmd(CMD_RET_PHYS_STAT, b.page0, at | PHYS_STAT_FLAGS) < 0) {
            std::printf(" slot %d drive %u RET_PHYS_STAT passthru failed\n", c.slot, p);
            std::fflush(stdout);
        }
        if (cmd(CMD_RET_PHYS_STAT, b.page1, at | PAGE1 | PHYS_STAT_FLAGS) < 0)
            log_printf(stderr, " slot %d drive %u RET_PHYS_STAT passthru failed\n", c.slot, p);
        if (cmd(CMD_MP_THRESHOLDS, b.thresholds, at) < 0)
            log_printf(stderr, "\nslot %d drive %u  return M & P thresholds failed!\n", c.slot, p);
        if (cmd(CMD_MP_CONTROLS, b.controls, at) < 0)
            log_printf(stderr, "\nslot %d drive %u  return M & P controls failed!\n", c.slot, p);
    }
}

void set_monitor_modes() {
    const poll_context &c = arx().ctx;
    if (c.perf_capable) {
        slot_drives &s = drives();
        for (unsigned p = 0; p < c.positions; ++p) {
            if (!drive_present(p)) continue;
            // The mode is stored in the record, so a present drive without one gets it here.
            if (!s.record[p]) s.record[p] = std::make_unique<drive_record>();
            const bool perf = s.buf[p] && (s.buf[p]->id_pdrive[IDP_MONITOR_FLAGS] & 4);
            s.record[p]->monitor_mode = perf ? 3 : 2;
        }
        return;
    }
    for (slot_drives &s : arx().drives)
        for (unsigned p = 0; p < FLAT_POSITIONS; ++p)
            if (s.record[p]) s.record[p]->monitor_mode = 1;
}

// A slot or position outside the tables is ignored, and drive_seen answers 0 for it.
void mark_drive_seen(int slot, unsigned p) {
    if (slot_valid(slot) && p < ARX_POSITIONS) arx().drives[slot].seen[p] = 1;
}

int drive_seen(int slot, unsigned p) { return slot_valid(slot) && p < ARX_POSITIONS && arx().drives[slot].seen[p]; }
