/*
 * Publishes an object for the state of each logical drive in the slot's map and, on capable
 * boards, one for its performance. walk_log_drives reads a drive's status into the shared reply
 * and at once calls the fill functions, which combine it with the configuration, drive maps and
 * tables left by the controller's identification. The pass number selects the work: 1 resets the
 * remembered values, 2 creates the objects, later ones refresh them. Between polls ldrive_memory
 * keeps the last status, so that a change raises a trap when the object is published.
 */
#include "agents/array/logdrv.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agents/array/drives.h"
#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "agents/array/transport.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/condition.h"

namespace {

using log_k = kit_kind<"arx", "log">;
using perf_k = kit_kind<"arx", "logpf">;
static_assert(log_k::count == 13 && kind_data_size(log_k::kind) == 560);
static_assert(perf_k::count == 13 && kind_data_size(perf_k::kind) == 56);
constexpr log_k::number STATUS{"vrnDaLogDrvStatus"};

constexpr int PERF_INSTANCE = 1;
constexpr int32_t NONE = -1;

// Logical drive status reply and sense-configuration offsets of this family.
enum : unsigned {
    LDS_BLOCKS_LEFT = 421,      // u32
    CFG_CYLINDERS = 30,         // u16
    CFG_HEADS = 32,
    CFG_SECTORS = 44,
};
// Performance reply: the interval, then a record per logical drive.
enum : unsigned {
    PF_INTERVAL = 0, PF_LDRIVES = 88, PF_RECORD = 64,
    PR_WRITES = 0, PR_READS = 4, PR_QUEUE = 8, PR_HITS = 12, PR_MISSES = 16, PR_READ_AHEAD = 20,
    PR_SECTORS_READ = 24, PR_SECTORS_WRITTEN = 28,
};
static_assert(PF_LDRIVES + PF_RECORD * ARX_LDRIVES <= LEN_PERF);

enum : uint8_t { S_OK = 0, S_REBUILDING = 5, S_EXPANDING = 10 };
// The change trap: any new status.
constexpr status_rule status_rules[] = {{ANY_CHANGE, TRAP_DA_LOGDRV_STATUS}};

struct status_row {
    int value;
    const char *text;
};
// Indexed by the status byte of the reply, and the published value is that byte plus 2: byte 5,
// S_REBUILDING, gives 7. New rows must keep this order.
constexpr status_row STATUSES[] = {
    {2, "OK."},          {3, "Failed."},      {4, "Unconfigured."},  {5, "Recovering."}, {6, "Ready for rebuilt."},
    {7, "Rebuilding."},  {8, "Wrong drive."}, {9, "Bad connect."},   {10, "Overheating."}, {11, "Shutdown."},
    {12, "Expanding."},  {13, "NotAvailable."}, {14, "QueuedForExpansion."},
};
constexpr status_row UNKNOWN_STATUS = {1, "Unknown status."};

const status_row &status_of(uint8_t s) {
    return s < sizeof STATUSES / sizeof STATUSES[0] ? STATUSES[s] : UNKNOWN_STATUS;
}

// 2 is also the result for 0 and unlisted codes, and available_spares returns no spares for it.
int fault_tolerance(uint16_t f) {
    switch (f) {
    case 2: return 3;
    case 1: return 4;
    case 3: return 5;
    default: return 2;
    }
}

// Takes the published value and not the reply byte. Value 2 is settled by condition before it gets
// here, so the default is left for 1, the unknown status.
int condition_of_status(int value) {
    switch (value) {
    case 3: case 4: case 8: case 9: case 11: return COND_FAILED;
    case 5: case 6: case 7: case 10: case 12: case 13: case 14: return COND_DEGRADED;
    default: return COND_OTHER;
    }
}

bool accel_board() {
    const poll_context &c = arx().ctx;
    return uint8_t(c.board_id) == 0x02 || c.new_features;
}

// The drive id of bus b, target t (or position t without bus addressing).
uint8_t drive_id(unsigned b, unsigned t) {
    // Bus 1, target 3 is 1 * 16 + 3 = 19, or 20 on boards whose id ends in byte 1 or 2, which
    // count from 1.
    const uint8_t low = uint8_t(arx().ctx.board_id);
    const unsigned id = (extended_addressing() ? b * 16 + t : t) + (low == 1 || low == 2 ? 1 : 0);
    return uint8_t(id);
}

int command(uint8_t code, void *buf, uint8_t unit) {
    poll_context &c = arx().ctx;
    return arx_command(c.fd, c.driver, code, buf, cmd_reply_length(code), unit, 0);
}

int x_of_slot() { return ctlr_index_of(ctx_slot()); }

// Covers the slots of all controllers, not just the one visited. Remembering status 2, ok, means
// that a drive found failed at its first refresh raises the trap and a healthy one does not.
void reset_memory() {
    array_state &st = arx();
    for (int s = 0; s < ARX_SLOTS; ++s) {
        ldrive_memory &m = st.ldrives[s];
        for (unsigned j = 0; j < ARX_LDRIVES; ++j) {
            m.status[j] = 2;
            m.rebuild_percent[j] = NONE;
            m.last_spare_id[j] = NONE;
            st.mem[s].ldrive_condition[j] = 0;
        }
        m.rebuilding_spare_word = NONE;
    }
}

std::vector<uint8_t> available_spares(unsigned j, int fault_tol) {
    std::vector<uint8_t> ids;
    if (fault_tol == 2) return ids;
    const array_state &st = arx();
    const slot_drives &d = st.drives[ctx_slot()];
    if (extended_addressing()) {
        for (unsigned b = 0; b < ARX_MAP_BUSES; ++b) {
            if (!d.spare_map[b]) continue;
            // This drive's own spare word on the bus has to equal one bit of the bus's map: word
            // 0x0020 against map 0x0030 gives target 5 and leaves out target 4.
            const uint16_t word = d.bus_spare_word[b][j];
            for (unsigned t = 0; t < 16; ++t)
                if (word && word == (d.spare_map[b] & (1u << t))) ids.push_back(drive_id(b, t));
        }
    } else if (d.spare_map[0]) {
        for (unsigned t = 0; t < 14; ++t)
            if (d.spare_map[0] & (1u << t)) ids.push_back(drive_id(0, t));
    }
    return ids;
}

std::vector<uint8_t> member_drives(const uint8_t *cfg) {
    std::vector<uint8_t> ids;
    const slot_drives &d = arx().drives[ctx_slot()];
    if (extended_addressing()) {
        for (unsigned b = 0; b < ARX_MAP_BUSES; ++b) {
            // Spares are taken out of the member word here: members 0x002F with spare 0x0020 leave
            // targets 0 to 3.
            const uint16_t members = le16(cfg + CFG_BUS_MEMBER_MAP + 2 * b);
            for (unsigned t = 0; t < 16; ++t)
                if ((members >> t & 1) && !(d.spare_map[b] >> t & 1)) ids.push_back(drive_id(b, t));
        }
    } else {
        const uint32_t members = le32(cfg + CFG_MEMBER_MAP);
        for (unsigned t = 0; t < 14; ++t)
            if (members >> t & 1) ids.push_back(drive_id(0, t));
    }
    return ids;
}

// An ok logical drive is degraded by a failed member or, without bus
// addressing, by a member over a threshold.
int condition(int status_value, const uint8_t *cfg) {
    if (status_value != 2) return condition_of_status(status_value);
    // The failed map was merged and the threshold reply cleared or read while the controller was
    // identified, so both belong to the current visit.
    const ctlr_replies &r = arx().r;
    if (extended_addressing()) {
        for (unsigned b = 0; b < ARX_MAP_BUSES; ++b)
            if (le16(cfg + CFG_BUS_MEMBER_MAP + 2 * b) & r.failed_map[b]) return COND_DEGRADED;
        return COND_OK;
    }
    const uint32_t members = le32(cfg + CFG_MEMBER_MAP);
    if (r.failed_map[0] & members) return COND_DEGRADED;
    for (unsigned t = 0; t < 14; ++t)
        if ((members >> t & 1) && (r.threshold[t] & 1)) return COND_DEGRADED;
    return COND_OK;
}

// Sets a list item and tells whether its length changed: the length is not
// in the data area that the write rule compares.
bool set_list(kit_object<log_k> o, log_k::bytes item, const std::vector<uint8_t> &ids) {
    const uint16_t n = uint16_t(ids.size() < item.size ? ids.size() : item.size);
    o.set_raw(item, ids.data(), n);
    mib_item &it = o.record(item);
    const bool changed = it.cur_len != n;
    it.cur_len = n;
    return changed;
}

template <class K>
kit_object<K> find_or_make(std::initializer_list<int> index) {
    const kit_object<K> o = arx().objects.find<K>(index);
    // A logical drive configured after the objects were made gets its
    // object at its first refresh.
    return o ? o : arx().objects.create<K>(index);
}

bool release_without_auto_reliability() {
    const char *r = arx().release_text;
    return std::strncmp(r, "3.2v4.0", 7) == 0 || std::strncmp(r, "3.2v4.1", 7) == 0;
}

}  // namespace

// Percent completed. The local value is the share still left: 250 of 1000 left is 25, so 75 is
// returned. Nothing left gives 100; as much left as the base, or more, gives 0, as does a zero
// base. The 64-bit product keeps large block counts from overflowing.
int32_t rebuild_percent(uint32_t left, uint32_t base) {
    if (base == 0) return 0;
    const uint64_t done = uint64_t(left) * 100 / base;
    return done >= 100 ? 0 : int32_t(100 - done);
}

// Ten times the counter per unit of interval: 600 over 150 gives 40. A zero interval gives 0
// instead of a division by zero, and a result beyond 32 bits is held at the maximum.
uint32_t perf_rate(uint32_t counter, uint32_t interval) {
    if (interval == 0) return 0;
    const uint64_t r = uint64_t(counter) * 10 / interval;
    return r > UINT32_MAX ? UINT32_MAX : uint32_t(r);
}

mib_obj *new_log_drive_object(int instance) { return arx().objects.create(log_k::kind, {x_of_slot(), instance}); }
mib_obj *new_log_drive_perf_object(int instance) {
    return arx().objects.create(perf_k::kind, {x_of_slot(), instance, PERF_INSTANCE});
}

int walk_log_drives(uint8_t pass) {
    array_state &st = arx();
    const poll_context &c = st.ctx;
    const unsigned reported = st.r.identify[IDC_LDRIVE_COUNT];
    const uint16_t map = st.slots[c.slot].ldrive_map;
    unsigned visited = 0;
    // Instances follow the bit in the map and may have gaps: a map of 0x0005 gives instances 1 and
    // 3. The loop ends once the reported count has been visited.
    for (unsigned j = 0; j < ARX_LDRIVES && visited < reported; ++j) {
        if (!(map & (1u << j))) continue;
        ++visited;
        if (command(CMD_LDRIVE_STATUS, st.r.ldrive_status, uint8_t(j)) < 0) {
            log_printf(stderr, "\nCan't identify logical drive status, device: %s, slot: %d\n", ctx_node(), ctx_slot());
            // A failed status read ends the walk, whereas a failed fill is logged and the next
            // drive still gets its turn.
            return -1;
        }
        if (fill_log_drive(pass, j, int(j + 1)) != 0)
            log_printf(stderr, "\nCan't get logical drive info., device: %s, slot: %d\n", ctx_node(), ctx_slot());
        if (c.perf_capable && fill_log_drive_perf(pass, j, int(j + 1)) != 0)
            log_printf(stderr, "\nCan't get logical drive performance monitoring info., device: %s, slot: %d\n",
                       ctx_node(), ctx_slot());
    }
    return 0;
}

int fill_log_drive(uint8_t pass, unsigned j, int instance) {
    if (pass == 1) {
        // Runs for each drive visited in pass 1, so no refresh may come before that pass is over:
        // it would lose its remembered status.
        reset_memory();
        return 0;
    }
    const int x = x_of_slot();
    if (pass == 2) {
        if (new_log_drive_object(instance)) return 0;
        log_printf(stderr, "\nLogical drive initialization failed, device: %s, slot: %d, inst: %d\n", ctx_node(), x,
                   instance);
        return -1;
    }
    const kit_object<log_k> o = find_or_make<log_k>({x, instance});
    if (!o) {
        log_printf(stderr, "\nCan't find logical drive obj: %s for device: %s\n",
                   kit_object_name(log_k::kind, {x, instance}).c_str(), ctx_node());
        return -1;
    }
    array_state &st = arx();
    const poll_context &c = st.ctx;
    const int slot = c.slot;
    ldrive_memory &m = st.ldrives[slot];
    const slot_state &s = st.slots[slot];
    const uint8_t *S = st.r.ldrive_status;
    const uint8_t *cfg = st.r.config[j];
    std::vector<kit_trap> traps;

    o.set("vrnDaLogDrvCntlrIndex", x);
    o.set("vrnDaLogDrvIndex", instance);
    const int fault_tol = fault_tolerance(le16(cfg + CFG_FAULT_TOLERANCE));
    o.set("vrnDaLogDrvFaultTol", fault_tol);
    const status_row &status = status_of(S[LDS_STATUS]);
    o.set(STATUS, status.value);
    // Compares with the remembered status, which is updated when the rule fires, so an unchanged
    // status raises no second trap. The trap waits in the vector until publish.
    if (const status_rule *r = rule_fired(status_rules, m.status[j], status.value)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Logical Drive Status Change, device: %s, slot number: %d, drive: %d.\nStatus is now %s\n",
                      ctx_node(), slot, instance, status.text);
        traps.push_back({{STATUS.index}, text, r->trap});
        m.status[j] = uint8_t(status.value);
    }

    // The auto-reliability delay has no field in the status reply: 0.
    o.set("vrnDaLogDrvAutoRel", release_without_auto_reliability() ? NONE : 0);
    const uint32_t left = le32(S + LDS_BLOCKS_LEFT);
    const bool rebuilding = S[LDS_STATUS] == S_REBUILDING, expanding = S[LDS_STATUS] == S_EXPANDING;
    o.set("vrnDaLogDrvRebuildBlks", rebuilding || expanding ? int32_t(left) : NONE);

    // A rebuild is measured against the base from the configuration, an expansion against the
    // drive's whole block count. In other states the percentage stays -1.
    int32_t percent = NONE;
    if (rebuilding) percent = rebuild_percent(left, s.rebuild_base[j]);
    else if (expanding) percent = rebuild_percent(left, s.block_count[j]);
    o.set("vrnDaLogDrvPercentRebuild", percent);
    m.rebuild_percent[j] = percent;
    // Not cleared when percent returns to -1, so the value outlives the rebuild or expansion.
    if (percent != NONE) m.rebuilding_spare_word = st.drives[slot].ldrive_spare_word[j];

    // The posted-write status of a poll whose read failed is another's.
    constexpr log_k::number HAS_ACCEL{"vrnDaLogDrvHasAccel"};
    // 2 means no accelerator board, 4 that the drive's bit is set and 3 that it is clear: with
    // 0x0008, j = 3 gets 4 and j = 2 gets 3. After a failed read the item is not set.
    if (!accel_board()) o.set(HAS_ACCEL, 2);
    else if (!s.posted_write_failed) o.set(HAS_ACCEL, le32(st.r.posted_write) >> j & 1 ? 4 : 3);

    const std::vector<uint8_t> spares = available_spares(j, fault_tol);
    // The last id wins, and an empty list keeps the id remembered earlier.
    for (uint8_t id : spares) m.last_spare_id[j] = id;
    bool lengths_changed = set_list(o, "vrnDaLogDrvAvailSpares", spares);

    // 2048 sectors of 512 bytes make a megabyte: 1024 cylinders, 255 heads and 63 sectors give
    // 8032, rounded down. The 64-bit start matters, as the product can pass the range of int.
    const uint64_t size = uint64_t(le16(cfg + CFG_CYLINDERS)) * cfg[CFG_HEADS] * cfg[CFG_SECTORS] / 2048;
    o.set("vrnDaLogDrvSize", int32_t(uint32_t(size)));
    // The |= calls set_list in either case; a short-circuit || would leave this list unset when
    // the first had changed length.
    lengths_changed |= set_list(o, "vrnDaLogDrvPhyDrvIDs", member_drives(cfg));

    const int cond = condition(status.value, cfg);
    o.set("vrnDaLogDrvCondition", cond);
    st.mem[slot].ldrive_condition[j] = uint8_t(cond);
    o.set("vrnDaLogDrvStripeSize", int32_t(s.stripe_size[j]));
    // A changed length escapes the comparison of on_change, so the write is then forced.
    return st.objects.publish(o.obj(), lengths_changed ? write_rule::always : write_rule::on_change, traps);
}

int fill_log_drive_perf(uint8_t pass, unsigned j, int instance) {
    if (pass == 1) return 0;
    const int x = x_of_slot();
    if (pass == 2) {
        if (new_log_drive_perf_object(instance)) return 0;
        log_printf(stderr, "\nLogical drive performance monitoring initialization failed, device: %s, slot: %d, inst: %d\n",
                   ctx_node(), x, instance);
        return -1;
    }
    const kit_object<perf_k> o = find_or_make<perf_k>({x, instance, PERF_INSTANCE});
    if (!o) {
        log_printf(stderr, "\nCan't find logical drive performance monitoring obj: %s for device: %s\n",
                   kit_object_name(perf_k::kind, {x, instance, PERF_INSTANCE}).c_str(), ctx_node());
        return -1;
    }
    // No command is sent here: the controller's performance reply must already be in place. The
    // record for j = 2 starts at 88 + 2 * 64 = 216.
    const uint8_t *p = arx().r.perf;
    const uint8_t *rec = p + PF_LDRIVES + PF_RECORD * j;
    const uint32_t interval = le32(p + PF_INTERVAL);
    auto rate = [&](unsigned at) { return perf_rate(le32(rec + at), interval); };
    o.set("vrnDaLogDrvPerfCntlrIndex", ctx_slot());
    o.set("vrnDaLogDrvPerfIndex", instance);
    o.set("vrnDaLogDrvPerfInstance", PERF_INSTANCE);
    o.set("vrnDaLogDrvPerfSampleInterval", poll_period);
    o.set("vrnDaLogDrvPerfAvgQueueDepth", int32_t(le32(rec + PR_QUEUE)));
    const uint32_t reads = rate(PR_READS), writes = rate(PR_WRITES);
    o.set("vrnDaLogDrvPerfReads", int32_t(reads));
    o.set("vrnDaLogDrvPerfWrites", int32_t(writes));
    // Two rates near the 32-bit limit would wrap if added in 32 bits, so the sum is widened and
    // then held at the maximum.
    const uint64_t total = uint64_t(reads) + writes;
    o.set("vrnDaLogDrvPerfTotalIO", int32_t(uint32_t(total > UINT32_MAX ? UINT32_MAX : total)));
    o.set("vrnDaLogDrvPerfCacheHits", int32_t(rate(PR_HITS)));
    o.set("vrnDaLogDrvPerfCacheMisses", int32_t(rate(PR_MISSES)));
    o.set("vrnDaLogDrvPerfReadAheadSectors", int32_t(rate(PR_READ_AHEAD)));
    o.set("vrnDaLogDrvPerfSectorsRead", int32_t(rate(PR_SECTORS_READ)));
    o.set("vrnDaLogDrvPerfSectorsWritten", int32_t(rate(PR_SECTORS_WRITTEN)));
    return arx().objects.publish(o.obj(), write_rule::on_change, {});
}
