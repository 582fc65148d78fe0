/*
 * Turns the drive data already read from the visited controller into one object for each physical
 * drive, with traps for changed status and thresholds. walk_phys_drives goes through the positions
 * and sends present drives to fill_phys_drive and vanished ones to fill_missing_phys_drive. Pass 1
 * only probes capacity where the controller calls for it, pass 2 creates the objects, and later
 * passes refresh and publish them. Between polls, drive_memory holds the states that traps are
 * compared with, and drive_record the condition and what has been logged. The context, slot
 * buffers and failed map must belong to the current slot before the walk.
 */
#include "agents/array/phys.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agents/array/drives.h"
#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "agents/array/transport.h"
#include "common/log.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/condition.h"

namespace {

using phys_k = kit_kind<"arx", "phys">;
using phys_object = kit_object<phys_k>;
static_assert(phys_k::count == 54 && kind_data_size(phys_k::kind) == 761);
constexpr phys_k::number CTLR_INDEX{"vrnDaPhyDrvCntlrIndex"}, BAY{"vrnDaPhyDrvBay"}, STATUS{"vrnDaPhyDrvStatus"},
    BUS_NUMBER{"vrnDaPhyDrvBusNumber"}, CONDITION{"vrnDaPhyDrvCondition"};
constexpr phys_k::number FUNCT_TESTS[] = {"vrnDaPhyDrvFunctTest1", "vrnDaPhyDrvFunctTest2", "vrnDaPhyDrvFunctTest3"};

enum : int { ST_OK = 2, ST_FAILED = 3, ST_PREDICTIVE = 4 };
enum : int { MON_HAS = 2, MON_MISSING = 1 };
enum : int { THRESH_NOT_PASSED = 1, THRESH_PASSED = 2 };
// The change traps: any new status, and any new threshold state.
constexpr status_rule status_rules[] = {{ANY_CHANGE, TRAP_DA_PHYS_STATUS}};
// Compared with drive_memory::threshold_state, so both passing and resetting raise the trap, once
// for each change.
constexpr status_rule threshold_rules[] = {{ANY_CHANGE, TRAP_DA_PHYS_THRESHOLD}};
// Marks a value that cannot be determined, so that it differs from a real zero.
constexpr int UNKNOWN = -1;
constexpr int FLAT_BAYS = 7;

// A counter of a monitor-and-performance page: 16-bit ones read 0xFFFF
// as -1.
struct counter_row {
    phys_k::number item;
    // 0 reads page0, any other value page1.
    uint8_t page;
    unsigned at;
    // 4 reads 32 bits; any other value reads 16 bits and applies the 0xFFFF rule.
    uint8_t width;
};
// Values copied without conversion. The reference hours are set apart from the tables by
// refresh_object, since the page holds minutes.
constexpr counter_row COUNTERS_6_TO_21[] = {
    {"vrnDaPhyDrvFactReallocs", 0, PHYS_FACT_REALLOCS, 4},
    {"vrnDaPhyDrvUsedReallocs", 0, PHYS_USED_REALLOCS, 4},
    {"vrnDaPhyDrvHReads", 0, PHYS_HREADS, 4},
    {"vrnDaPhyDrvReads", 0, PHYS_READS, 4},
    {"vrnDaPhyDrvHWrites", 0, PHYS_HWRITES, 4},
    {"vrnDaPhyDrvWrites", 0, PHYS_WRITES, 4},
    {"vrnDaPhyDrvHSeeks", 0, PHYS_HSEEKS, 4},
    {"vrnDaPhyDrvSeeks", 0, PHYS_SEEKS, 4},
    {"vrnDaPhyDrvHardReadErrs", 0, PHYS_HARD_READ_ERRS, 4},
    {"vrnDaPhyDrvRecvReadErrs", 0, PHYS_RECV_READ_ERRS, 4},
    {"vrnDaPhyDrvHardWriteErrs", 0, PHYS_HARD_WRITE_ERRS, 4},
    {"vrnDaPhyDrvRecvWriteErrs", 0, PHYS_RECV_WRITE_ERRS, 4},
    {"vrnDaPhyDrvHSeekErrs", 0, PHYS_HSEEK_ERRS, 4},
    {"vrnDaPhyDrvSeekErrs", 0, PHYS_SEEK_ERRS, 4},
    {"vrnDaPhyDrvSpinupTime", 1, PHYS_SPINUP_TIME, 2},
};
constexpr counter_row COUNTERS_25_TO_33[] = {
    {"vrnDaPhyDrvDrqTimeouts", 0, PHYS_DRQ_TIMEOUTS, 2},
    {"vrnDaPhyDrvOtherTimeouts", 0, PHYS_OTHER_TIMEOUTS, 2},
    {"vrnDaPhyDrvSpinupRetries", 0, PHYS_SPINUP_RETRIES, 2},
    {"vrnDaPhyDrvBadRecvReads", 0, PHYS_BAD_RECV_READS, 2},
    {"vrnDaPhyDrvBadRecvWrites", 0, PHYS_BAD_RECV_WRITES, 2},
    {"vrnDaPhyDrvFormatErrs", 0, PHYS_FORMAT_ERRS, 2},
    {"vrnDaPhyDrvPostErrs", 0, PHYS_POST_ERRS, 2},
    {"vrnDaPhyDrvNotReadyErrs", 0, PHYS_NOT_READY_ERRS, 4},
    {"vrnDaPhyDrvReallocAborts", 0, PHYS_REALLOC_ABORTS, 4},
};
constexpr counter_row COUNTERS_37_TO_46[] = {
    {"vrnDaPhyDrvHotPlugs", 0, PHYS_HOT_PLUGS, 4},
    {"vrnDaPhyDrvMediaErrs", 0, PHYS_MEDIA_ERRS, 2},
    {"vrnDaPhyDrvHardwareErrs", 0, PHYS_HARDWARE_ERRS, 2},
    {"vrnDaPhyDrvAbortedCmds", 0, PHYS_ABORTED_CMDS, 2},
    {"vrnDaPhyDrvSpinUpErrs", 0, PHYS_SPINUP_ERRS, 2},
    {"vrnDaPhyDrvBadTargetErrs", 0, PHYS_BAD_TARGET_ERRS, 2},
    {"vrnDaPhyDrvBusFaults", 0, PHYS_BUS_FAULTS, 4},
    {"vrnDaPhyDrvIrqDeglitches", 0, PHYS_IRQ_DEGLITCHES, 4},
};

template <size_t N>
void fill_counters(phys_object o, const counter_row (&rows)[N], const drive_buffers &b) {
    for (const counter_row &r : rows) {
        const uint8_t *page = r.page ? b.page1 : b.page0;
        // A 32-bit counter above INT32_MAX comes out negative, because the item is signed; no
        // value is singled out as unknown here.
        if (r.width == 4) o.set(r.item, int32_t(le32(page + r.at)));
        else o.set(r.item, le16(page + r.at) == 0xFFFF ? UNKNOWN : le16(page + r.at));
    }
}

const char *status_text(int s) {
    switch (s) {
    case ST_FAILED: return "Failed.";
    case ST_PREDICTIVE: return "Threshold exceeded.";
    default: return "OK.";
    }
}

// The visited controller's state, gathered once so that the helpers agree on it. It holds
// references, so changes to the failed map or the slot flags are seen by every later step of the
// walk.
struct visit {
    array_state &st;
    poll_context &c;
    slot_drives &d;
    slot_state &s;
    int x;            // the controller index naming the objects
    uint8_t low;      // board id low byte
};
visit current() {
    array_state &st = arx();
    // x comes from the pair table while the drives and flags come from the visited slot. Both
    // controllers of a pair therefore fill the same objects, each from its own buffers.
    return {st, st.ctx, st.drives[st.ctx.slot], st.slots[st.ctx.slot], ctlr_index_of(st.ctx.slot),
            uint8_t(st.ctx.board_id)};
}

bool probes_capacity(const visit &v) { return v.low == 0x10 || v.c.new_features; }

// A zero block size or count means that the identify data describes no drive, so its model and
// monitoring fields are not used.
bool id_valid(const drive_buffers &b) {
    return le16(b.id_pdrive + IDP_BLOCK_SIZE) != 0 && le32(b.id_pdrive + IDP_BLOCK_COUNT) != 0;
}

int bus_number(const visit &v, unsigned p) { return v.c.new_features ? int(drive_bus_index(p)) + 1 : UNKNOWN; }

// Copies up to the first zero byte or len bytes, so the source needs no terminator. len must stay
// below 64 to leave room for the one added here.
void set_text(phys_object o, phys_k::text item, const uint8_t *src, unsigned len) {
    char t[64];
    unsigned n = 0;
    for (; n < len && src[n]; ++n) t[n] = char(src[n]);
    t[n] = '\0';
    o.set_text(item, t);
}

// The capacity probe's outcome for the drive being filled.
struct capacity {
    bool ok = false;
    uint8_t reply[LEN_READ_CAPACITY] = {};
};

// SCSI replies are big-endian, unlike the little-endian pages read with le16 and le32.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Asks the drive itself for its size. The position splits into bus and target: with 15 positions
// on a bus, position 17 is bus 1, target 2 in the request, and the log shows that bus as 2.
capacity probe_capacity(const visit &v, unsigned p) {
    capacity cap;
    const unsigned per = v.c.per_bus;
    read_capacity_request req{};
    req.target = uint8_t(p % per);
    req.bus = uint8_t(p / per);
    req.cdb_length = CAPACITY_CDB_LENGTH;
    req.cdb[0] = SCSI_READ_CAPACITY;
    cap.ok = arx_command(v.c.fd, v.c.driver, CMD_READ_CAPACITY, cap.reply, LEN_READ_CAPACITY, 0,
                         capacity_block(req)) >= 0;
    drive_record &rec = *v.d.record[p];
    if (cap.ok) {
        rec.capacity_failure_reported = 0;
        return cap;
    }
    if (!rec.capacity_failure_reported) {
        log_printf(stderr, "\n  Read drive capacity cmd failed. (ARX3016)\n  Device: %s, Slot: %d \n  Bus: %d  Drive: %d\n",
                   ctx_node(), ctx_slot(), int(p / per) + 1, int(p % per));
        rec.capacity_failure_reported = 1;
    }
    // A drive that does not answer counts as failed. refresh_object reads this map for the status,
    // so the probe has to come before it in the same pass.
    set_drive_in_word_map(p, v.st.r.failed_map);
    return cap;
}

// What a drive's records hold when its object is made.
void init_drive_memory(const visit &v, unsigned p) {
    if (!v.d.memory[p]) v.d.memory[p] = std::make_unique<drive_memory>();
    if (!v.d.record[p]) v.d.record[p] = std::make_unique<drive_record>();
    *v.d.memory[p] = {THRESH_NOT_PASSED, ST_OK};
    v.d.record[p]->condition = 0;
    // The partner names the same objects, so it starts from the same remembered states. Otherwise
    // a switch of the active controller would compare the drive with a state that does not belong
    // to its object.
    const int partner = pair_partner(v.c.slot);
    if (partner == 0 || !slot_valid(partner)) return;
    slot_drives &other = v.st.drives[partner];
    if (!other.memory[p]) other.memory[p] = std::make_unique<drive_memory>();
    if (!other.record[p]) other.record[p] = std::make_unique<drive_record>();
    *other.memory[p] = *v.d.memory[p];
    *other.record[p] = *v.d.record[p];
}

std::string object_name(const visit &v, int b) { return kit_object_name(phys_k::kind, {v.x, b}); }

// The drive's object; one that is missing is made now, so that a drive
// that appears after the objects were created is reported from the poll
// that first sees it.
phys_object object_of(const visit &v, unsigned p, int b) {
    if (const phys_object o = v.st.objects.find<phys_k>({v.x, b})) return o;
    const phys_object o(new_phys_drive_object(b));
    if (!o) {
        log_printf(stderr, "\nCan't find physical drive obj: %s for device: %s\n", object_name(v, b).c_str(),
                   ctx_node());
        return o;
    }
    // The memory starts at ok and not passed, so a new drive that is already failed raises its
    // status trap in this same refresh.
    init_drive_memory(v, p);
    return o;
}

kit_trap status_trap(const visit &v, unsigned p, int b, int status, int trap) {
    char text[200];
    if (v.c.new_features)
        std::snprintf(text, sizeof text,
                      "Physical Drive Status Change, device: %s, bus number: %d, drive: %d.\nStatus is now %s\n",
                      ctx_node(), int(drive_bus_index(p)) + 1, int(p % v.c.per_bus), status_text(status));
    else
        std::snprintf(text, sizeof text,
                      "Physical Drive Status Change, device: %s, slot number: %d, drive: %d.\nStatus is now %s\n",
                      ctx_node(), ctx_slot(), b, status_text(status));
    // A trap names items by index and holds no values. The bus, bay and controller items may
    // therefore be filled after the trap is built, as long as that happens before publish.
    return {{STATUS.index, CTLR_INDEX.index, BUS_NUMBER.index, BAY.index}, text, trap};
}

kit_trap threshold_trap(const visit &v, unsigned p, int b, int passed, int trap) {
    const char *what = passed == THRESH_PASSED ? "passed" : "reset";
    char text[200];
    if (v.c.new_features)
        std::snprintf(text, sizeof text,
                      "Physical Drive Threshold %s for device: %s, \nslot number: %d, bus number : %d, drive: %d\n",
                      what, ctx_node(), ctx_slot(), p <= 6 ? 1 : 2, b % FLAT_BAYS);
    else
        std::snprintf(text, sizeof text, "Physical Drive Threshold %s for device: %s, \nslot number: %d, drive: %d\n",
                      what, ctx_node(), ctx_slot(), int(p));
    return {{CTLR_INDEX.index, BUS_NUMBER.index, BAY.index}, text, trap};
}

void fill_identity(const visit &v, phys_object o, unsigned p) {
    o.set("vrnDaPhyDrvIndex", int32_t(p));
    o.set(CTLR_INDEX, v.x);
    o.set(BAY, int32_t(p % v.c.per_bus));
}

void fill_placement(const visit &v, phys_object o, unsigned p) {
    constexpr phys_k::number LOCATION{"vrnDaPhyDrvLocation"}, PLACEMENT{"vrnDaPhyDrvPlacement"},
        HOT_PLUG{"vrnDaPhyDrvHotPlug"};
    // Starts from the stored values, because some branches below decide only part of the three;
    // what they leave alone keeps its earlier value.
    int location = o.get(LOCATION), placement = o.get(PLACEMENT);
    int hot_plug = o.get(HOT_PLUG);
    if (v.low == 1 || v.low == 2) {
        location = placement = 2;
        hot_plug = 3;
    } else if (v.c.new_features) {
        // The map has 32 bits, and shifting by 32 or more would be undefined, so higher positions
        // go by the box text. With a map of 0x20, position 5 takes this branch.
        if (p < 32 && (le32(v.st.r.identify + IDC_PLACEMENT_MAP) >> p) & 1) {
            location = placement = hot_plug = 3;
        } else {
            const char where = v.d.box_text[3];
            location = placement = where == 'I' ? 2 : where == 'E' ? 3 : 1;
        }
        const unsigned bus = drive_bus_index(p);
        // Comes last on purpose: a box present on the drive's bus overrides the hot plug value set
        // from the map.
        if (bus < ARX_BUS_REPLIES && v.st.r.bus_param[bus][BUSP_BOX_PRESENT] == 1) hot_plug = 2;
    } else if (v.low == 0x10) {
        location = placement = hot_plug = 3;
    } else {
        hot_plug = 1;
    }
    o.set(LOCATION, location);
    o.set(PLACEMENT, placement);
    o.set(HOT_PLUG, hot_plug);
}

// Takes the size from the identify data on performance-capable controllers, else from the probe's
// reply, and gives -1 when neither applies.
int32_t size_item(const visit &v, const drive_buffers &b, const capacity &cap) {
    if (!probes_capacity(v)) return UNKNOWN;
    if (v.c.perf_capable) return int32_t(drive_size_mb(le16(b.id_pdrive + IDP_BLOCK_SIZE), le32(b.id_pdrive + IDP_BLOCK_COUNT)));
    // The reply holds the number of the last block, so the count is one more. The sum is made in
    // 64 bits, as 0xFFFFFFFF would otherwise wrap to 0.
    if (cap.ok)
        return int32_t(drive_size_mb(be32(cap.reply + CAP_BLOCK_SIZE), uint64_t(be32(cap.reply + CAP_LAST_BLOCK)) + 1));
    return UNKNOWN;
}

// Bit 0x08 must be set for the upper bits to count, and 0x80 goes before 0x40: 0x48 gives 4, 0xC8
// gives 5, and 0x40 alone gives 2.
int speed_of(uint8_t transfer) {
    if (!(transfer & 0x08)) return 2;
    return transfer & 0x80 ? 5 : transfer & 0x40 ? 4 : 3;
}

void fill_functional_tests(const visit &v, phys_object o, unsigned p, const drive_buffers &b) {
    drive_record &rec = *v.d.record[p];
    for (unsigned i = 0; i < 3; ++i) {
        const bool on = le16(b.controls + MPC_FUNCT_TEST + 2 * i) & MPC_ENABLED;
        const uint16_t a = le16(b.page0 + PHYS_FUNCT_TEST + 2 * i), c = le16(b.page1 + PHYS_FUNCT_TEST + 2 * i);
        const int32_t value = functional_test(on, a, c);
        // Logged only when the result differs from the remembered one, so a drive that stays at
        // this base value does not fill the log at every poll.
        if (on && a == 80 && rec.functional_test[i] != value)
            log_printf(stderr, "slot %d drive %u functional test %u: base value 80 gives no result\n", ctx_slot(), p,
                       i + 1);
        rec.functional_test[i] = value;
        o.set(FUNCT_TESTS[i], value);
    }
}

// Works out the status first, then the items that need no monitor pages, then the rest. Traps are
// collected on the way and handed to publish at the end. The drive's memory, record and buffers
// must exist.
int refresh_object(const visit &v, phys_object o, unsigned p, int b, const capacity &cap) {
    drive_memory &mem = *v.d.memory[p];
    drive_record &rec = *v.d.record[p];
    const drive_buffers &buf = *v.d.buf[p];
    std::vector<kit_trap> traps;

    int status = drive_in_word_map(p, v.st.r.failed_map) ? ST_FAILED : ST_OK;
    // Failed outranks predictive: a threshold passed in any of the drive's states matters only
    // while the drive is not in the failed map.
    if (status != ST_FAILED)
        for (uint8_t t : v.d.threshold_states[p])
            if (t == THRESH_PASSED) status = ST_PREDICTIVE;
    o.set(STATUS, status);
    if (const status_rule *r = rule_fired(status_rules, mem.status, status))
        traps.push_back(status_trap(v, p, b, status, r->trap));
    mem.status = uint8_t(status);
    // Stored already here because the return below may end the refresh early. The full path
    // replaces it once the threshold and the drive's own prediction are known.
    rec.condition = uint8_t(status == ST_FAILED ? COND_FAILED : status == ST_PREDICTIVE ? COND_DEGRADED : COND_OK);

    o.set("vrnDaPhyDrvHasMonInfo", v.s.missing_buffers ? MON_MISSING : MON_HAS);
    fill_placement(v, o, p);
    fill_identity(v, o, p);
    // A failed drive keeps the last size known, as it does its serial number and firmware revision
    // below.
    if (status != ST_FAILED) o.set("vrnDaPhyDrvSize", size_item(v, buf, cap));
    o.set(BUS_NUMBER, bus_number(v, p));
    // With a buffer missing anywhere on the slot, only the items set so far are renewed. The
    // counters, threshold and condition items keep their earlier values.
    if (v.s.threshold_failed) return v.st.objects.publish(o.obj(), write_rule::on_change, traps);

    if (status != ST_FAILED) {
        set_text(o, "vrnDaPhyDrvSerialNum", buf.page0 + PHYS_SERIAL, PHYS_SERIAL_LEN);
        set_text(o, "vrnDaPhyDrvFWRev", buf.page1 + PHYS_FW_REV, PHYS_FW_REV_LEN);
    }
    fill_counters(o, COUNTERS_6_TO_21, buf);
    // Whole hours only: 150 minutes give 2.
    o.set("vrnDaPhyDrvRefHours", int32_t(le32(buf.page0 + PHYS_REF_MINUTES) / 60));
    fill_functional_tests(v, o, p, buf);
    fill_counters(o, COUNTERS_25_TO_33, buf);
    // Only bit 0 of the position's byte counts, and a position beyond the reply reads as not
    // passed.
    const int passed = p < LEN_THRESHOLD_STATUS && (v.st.r.threshold[p] & 1) ? THRESH_PASSED : THRESH_NOT_PASSED;
    o.set("vrnDaPhyDrvThreshPassed", passed);
    if (const status_rule *r = rule_fired(threshold_rules, mem.threshold_state, passed))
        traps.push_back(threshold_trap(v, p, b, passed, r->trap));
    mem.threshold_state = uint8_t(passed);

    int condition = status == ST_FAILED ? COND_FAILED
                    : status == ST_PREDICTIVE || passed == THRESH_PASSED ? COND_DEGRADED
                                                                         : COND_OK;
    constexpr phys_k::number PREFAIL{"vrnDaPhyDrvPreFailMonitoring"};
    // The value for drives without usable identify data; the recorded monitor mode replaces it
    // below.
    o.set(PREFAIL, 2);
    if (v.c.perf_capable) {
        const uint8_t transfer = buf.id_pdrive[IDP_TRANSFER];
        o.set("vrnDaPhyDrvCurrentWidth", transfer & 0x04 ? 3 : 2);
        o.set("vrnDaPhyDrvCurrentSpeed", speed_of(transfer));
        if (id_valid(buf)) {
            set_text(o, "vrnDaPhyDrvModel", buf.id_pdrive + IDP_MODEL, IDP_MODEL_LEN);
            o.set(PREFAIL, rec.monitor_mode);
            // A drive that predicts its own failure is degraded; its status
            // trap has gone out already.
            if ((buf.id_pdrive[IDP_MONITOR_FLAGS] & IDP_PREFAIL) && rec.monitor_mode == 3 && status != ST_FAILED) {
                // Only the item changes, not mem.status, so this step causes no trap in the next
                // poll's comparison either.
                o.set(STATUS, ST_PREDICTIVE);
                condition = COND_DEGRADED;
            }
        }
    }
    o.set(CONDITION, condition);
    rec.condition = uint8_t(condition);
    fill_counters(o, COUNTERS_37_TO_46, buf);
    return v.st.objects.publish(o.obj(), write_rule::on_change, traps);
}

// The drive's object is parked again once written: a thousand drives are
// held between polls as their values.
int refresh(const visit &v, unsigned p, int b, const capacity &cap) {
    const phys_object o = object_of(v, p, b);
    if (!o) return -1;
    const int rc = refresh_object(v, o, p, b, cap);
    // The object must not be touched after this; the next poll gets it back through object_of.
    v.st.objects.park(o.obj());
    return rc;
}

// Sets the slot's flags from its buffers: a present drive without them
// leaves the thresholds unread for this poll.
void check_buffers(const visit &v) {
    v.s.threshold_failed = v.s.missing_buffers = false;
    for (unsigned p = 0; p < v.c.positions; ++p)
        if (drive_present(p) && !v.d.buf[p]) v.s.threshold_failed = v.s.missing_buffers = true;
}

}  // namespace

// Boards with low byte 1 or 2 number their bays from 1, the others from 0. The result is part of
// the object's name, so every pass must use it in the same way.
int drive_bay_number(unsigned p) {
    const uint8_t low = uint8_t(arx().ctx.board_id);
    return low == 1 || low == 2 ? int(p) + 1 : int(p);
}

// Scales the current value c against the base a on a line that gives 100 at c = a and 80 at c =
// 80, held within 80..100. With a = 120, k is -16 and c = 100 gives 90. With a = 100, c = 70 works
// out as 70 and is returned as 80.
int32_t functional_test(bool enabled, uint16_t a, uint16_t c) {
    if (!enabled || a == 0) return UNKNOWN;
    if (c == 0) return 100;
    // The scale is 640 / (80 - a): a base value of 80 has none.
    if (a == 80) return UNKNOWN;
    const float k = 640.0f / float(80 - int(a));
    const float v = 100.0f + (-k * float(c) + k * float(a)) / 32.0f;
    if (!std::isfinite(v) || v > 100.0f) return 100;
    if (v < 80.0f) return 80;
    // The fraction is cut off: a = 120 and c = 119 work out as 99.5 and give 99.
    return int32_t(v);
}

// Bytes divided by 2^20, with the shift split in two to keep the product small: 512-byte blocks
// become 4, and 2097152 of them give 8388608 >> 13 = 1024. Block sizes are rounded down to a
// multiple of 128.
uint32_t drive_size_mb(uint32_t block_size, uint64_t block_count) {
    const uint64_t mb = (uint64_t(block_size >> 7) * block_count) >> 13;
    // 0xFFFFFFFF is never returned, since stored as a signed item it would read as -1, the mark of
    // an unknown size.
    return mb >= 0xFFFFFFFFu ? 0xFFFFFFFEu : uint32_t(mb);
}

mib_obj *new_phys_drive_object(int b) { return arx().objects.create(phys_k::kind, {ctlr_index_of(ctx_slot()), b}); }

int fill_phys_drive(uint8_t pass, unsigned p, int b) {
    const visit v = current();
    capacity cap;
    // Done in every pass, the first included, because a failed probe also updates the failed map.
    if (probes_capacity(v)) cap = probe_capacity(v, p);
    if (pass < 2) return 0;
    if (pass == 2) {
        init_drive_memory(v, p);
        mib_obj *o = new_phys_drive_object(b);
        if (!o) {
            log_printf(stderr, "\nPhysical drive initialization failed, device: %s, slot: %d, phys_inst: %d\n",
                       ctx_node(), ctx_slot(), b);
            return -1;
        }
        arx().objects.park(o);
        return 0;
    }
    return refresh(v, p, b, cap);
}

// Reports a drive that was seen earlier and is now gone as failed. Items not set here keep the
// last values known, so the object still tells which drive it was.
int fill_missing_phys_drive(uint8_t pass, unsigned p, int b) {
    if (pass < 3) return 0;
    const visit v = current();
    const phys_object o = object_of(v, p, b);
    if (!o) return -1;
    // An object that was found rather than made may have no memory under this slot yet.
    if (!v.d.memory[p]) init_drive_memory(v, p);
    drive_memory &mem = *v.d.memory[p];
    std::vector<kit_trap> traps;
    o.set(STATUS, ST_FAILED);
    if (const status_rule *r = rule_fired(status_rules, mem.status, ST_FAILED))
        traps.push_back(status_trap(v, p, b, ST_FAILED, r->trap));
    // Later polls compare equal and stay silent, and a drive that comes back ok differs again and
    // raises the trap.
    mem.status = ST_FAILED;
    o.set(CONDITION, COND_FAILED);
    v.d.record[p]->condition = COND_FAILED;
    fill_identity(v, o, p);
    o.set(BUS_NUMBER, bus_number(v, p));
    const int rc = v.st.objects.publish(o.obj(), write_rule::on_change, traps);
    v.st.objects.park(o.obj());
    return rc;
}

int walk_phys_drives(uint8_t pass) {
    if (!has_phys_drives()) return 0;
    array_state &st = arx();
    // Cleared for every slot, not just the visited one, so a drive that still fails its probe is
    // logged again in this walk.
    for (slot_drives &d : st.drives)
        for (auto &rec : d.record)
            if (rec) rec->capacity_failure_reported = 0;
    const visit v = current();
    // Must finish before the first drive is filled: the flags cover the whole slot, so a gap at
    // the last position also shortens the refresh of the first.
    check_buffers(v);
    for (unsigned p = 0; p < v.c.positions; ++p) {
        const int b = drive_bay_number(p);
        int rc = 0;
        // A present drive without a buffer matches neither branch: its object stays as it was, and
        // the walk goes on without an error.
        if (drive_present(p) && v.d.buf[p]) rc = fill_phys_drive(pass, p, b);
        else if (!drive_present(p) && drive_seen(v.c.slot, p)) rc = fill_missing_phys_drive(pass, p, b);
        // The first failure ends the walk, so the positions after it are not handled in this pass.
        if (rc != 0) {
            log_printf(stderr, "\nCan't get physical drive Monitor & Performance info., device: %s, slot: %d\n",
                       ctx_node(), ctx_slot());
            return -1;
        }
    }
    return 0;
}
