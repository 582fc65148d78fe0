/*
 * Keeps one object per online spare of the controller being visited. walk_spares reads the status
 * of each configured logical drive into a shared reply buffer and works out which spare positions
 * that drive leads to; visit filters them by the spare the drive listed last and records the
 * status byte, and fill_spare turns the reply, the recorded entries and the merged failed map into
 * items, a condition and perhaps a trap. fill_spare therefore depends on the reply of the logical
 * drive it is called for, and has to run before the next one is read.
 */
#include "agents/array/spare.h"

#include <cstdio>
#include <string>
#include <vector>

#include "agents/array/drives.h"
#include "agents/array/pairs.h"
#include "agents/array/sparestat.h"
#include "agents/array/state.h"
#include "agents/array/transport.h"
#include "common/log.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/condition.h"

namespace {

using spare_k = kit_kind<"arx", "spare">;
static_assert(spare_k::count == 11 && kind_data_size(spare_k::kind) == 48);
constexpr spare_k::number CTLR{"vrnDaSpareCntlrIndex"}, STATUS{"vrnDaSpareStatus"}, BUS{"vrnDaSpareBusNumber"},
    BAY{"vrnDaSpareBay"}, REPLACED{"vrnDaSpareReplacedDrv"}, REPLACED_BUS{"vrnDaSpareReplacedDrvBusNumber"},
    REPLACED_BAY{"vrnDaSpareReplacedDrvBay"};

constexpr int32_t NONE = -1;
// spare_state_of returns these same numbers for building, active and inactive, so its constants
// and these must stay equal.
enum : int { SPARE_FAILED = 3, SPARE_INACTIVE = 4, SPARE_BUILDING = 5, SPARE_ACTIVE = 6 };
// The change trap: any new status.
constexpr status_rule status_rules[] = {{ANY_CHANGE, TRAP_DA_SPARE_STATUS}};

// Logical drive status reply offsets of this family.
enum : unsigned {
    LDS_BLOCKS_LEFT = 421,      // u32
    // The whole byte is also recorded as the spare status. The values that spare_state_of looks
    // for, 17, 19 and 21, are odd, so they agree with bit 0 being set.
    LDS_SPARE_STATUS = 498,     // bit 0: the logical drive has spares
    LDS_REPLACED_ID = 499,      // one byte per spare position: the drive it replaced, from 0
    LDS_BUS_FAILED = 539,       // u16 per bus
};
// With bus addressing a position is bus index * 16 + target: index 1, target 3 is position 19.
constexpr unsigned TARGETS = 16;   // spare positions per bus

const char *status_text(int status) {
    switch (status) {
    case SPARE_FAILED: return "Failed.";
    case SPARE_BUILDING: return "Building.";
    case SPARE_ACTIVE: return "Active.";
    default: return "Inactive.";
    }
}

// On these boards instances count from 1, so position 3 is instance 4; on the others the instance
// equals the position.
bool ids_from_one() {
    const uint8_t low = uint8_t(arx().ctx.board_id);
    return low == 1 || low == 2;
}
unsigned per_bus() { return arx().ctx.per_bus; }
int x_of_slot() { return ctlr_index_of(ctx_slot()); }

// The bit that names position s in a spare word: its target on its bus, or
// the position itself without bus addressing.
uint32_t spare_bit(unsigned s, unsigned per_word) { return extended_addressing() ? 1u << (s % per_word) : 1u << s; }

// In a failed map built by the member merge: per-bus words with bus
// addressing, one flat word without.
bool failed(unsigned p) { return drive_in_word_map(p, arx().r.failed_map) != 0; }

// The drive that the logical drive status names as its only failed one.
int only_failed_drive(const uint8_t *S) {
    const poll_context &c = arx().ctx;
    for (unsigned q = 0; q < c.positions; ++q) {
        if (!failed(q)) continue;
        // The test is equality, not a mask, so the drive's bit must stand alone in its word. With
        // a bus word of 0x0005, drives 0 and 2 of that bus match neither 0x0001 nor 0x0004, and
        // neither is named. The bus check keeps the read within the per-bus words, and q < 32
        // keeps the shift in range.
        const bool only = extended_addressing()
                              ? drive_bus_index(q) < ARX_MAP_BUSES &&
                                    le16(S + LDS_BUS_FAILED + 2 * drive_bus_index(q)) == 1u << (q % per_bus())
                              : q < 32 && le32(S + LDS_FAILED_MAP) == 1u << q;
        if (only) return int(q);
    }
    return -1;
}

void set_replaced_drive(kit_object<spare_k> o, unsigned s, int status, const uint8_t *S) {
    const int32_t word = arx().ldrives[ctx_slot()].rebuilding_spare_word;
    // NONE is ruled out before the cast, which would turn -1 into 0xFFFFFFFF. With bus addressing,
    // position 19 has bit 19 % 16 = 3 and matches the word 0x8.
    const bool rebuilding = word != NONE && uint32_t(word) == spare_bit(s, TARGETS);
    if (rebuilding && (status == SPARE_BUILDING || status == SPARE_ACTIVE)) {
        if (ids_from_one()) {
            o.set(REPLACED, S[LDS_REPLACED_ID + s] + 1);
            return;
        }
        const int q = only_failed_drive(S);
        // With no single failed drive to name, the three items are left as they are.
        if (q < 0) return;
        o.set(REPLACED, q);
        // Bus numbers count from 1, bays from 0.
        o.set(REPLACED_BUS, int32_t(drive_bus_index(unsigned(q)) + 1));
        o.set(REPLACED_BAY, int32_t(unsigned(q) % per_bus()));
    } else if (rebuilding) {
        // The rebuild word names this spare, yet it is failed or inactive: only the drive number
        // is cleared, not its bus and bay.
        o.set(REPLACED, NONE);
    } else if (status != SPARE_ACTIVE) {
        // An active spare that is no longer rebuilding does not get here, so the drive it stands
        // in for stays on record.
        o.set(REPLACED, NONE);
        o.set(REPLACED_BUS, NONE);
        o.set(REPLACED_BAY, NONE);
    }
}

// A spare position that never held a drive has no record: its condition
// is unknown.
int condition_of(int status, unsigned s) {
    // Comes before the record lookup because a failed spare counts as failed with or without a
    // drive record.
    if (status == SPARE_FAILED) return COND_FAILED;
    const auto &rec = arx().drives[ctx_slot()].record[s];
    if (!rec) return COND_OTHER;
    if (rec->condition == COND_DEGRADED) return COND_DEGRADED;
    if (rec->condition == COND_OTHER) return COND_OTHER;
    return COND_OK;
}

// The slot's spare condition is the worst of the spares refreshed in this
// walk, so that a failed spare is not hidden by a good one refreshed after.
void note_condition(int cond) {
    array_state &st = arx();
    spare_memory &m = st.spare_mem[ctx_slot()];
    uint8_t &slot_cond = st.mem[ctx_slot()].spare_condition;
    // Relies on worse conditions having greater numbers. walk_spares clears condition_set, so the
    // first spare of a walk overwrites the previous walk's value and the slot can get better as
    // well as worse.
    if (!m.condition_set || cond > slot_cond) slot_cond = uint8_t(cond);
    m.condition_set = true;
}

void reset_memory() {
    array_state &st = arx();
    // Covers every slot, not just the one visited. As the remembered status starts at inactive, a
    // spare found active at its first refresh counts as a change and raises the trap, while an
    // inactive one does not.
    for (int slot = 0; slot < ARX_SLOTS; ++slot) {
        for (uint8_t &s : st.spare_mem[slot].status) s = SPARE_INACTIVE;
        st.mem[slot].spare_condition = 0;
    }
}

int command(uint8_t code, void *buf, uint8_t unit) {
    poll_context &c = arx().ctx;
    return arx_command(c.fd, c.driver, code, buf, cmd_reply_length(code), unit, 0);
}

// A logical drive leads to a spare that it listed last; one that listed
// none yet leads to every spare.
int visit(uint8_t pass, unsigned s, unsigned j) {
    array_state &st = arx();
    const int n = int(s) + (ids_from_one() ? 1 : 0);
    const int16_t last = st.ldrives[ctx_slot()].last_spare_id[j];
    if (last == NONE) return fill_spare(pass, s, n, j);
    // Leading to another spare is no error, so the walk simply moves on.
    if (last != n) return 0;
    // Recorded before the refresh, since fill_spare takes the spare's state from these entries.
    set_spare_status(ctx_slot(), int(j), int(s), st.r.ldrive_status[LDS_SPARE_STATUS]);
    return fill_spare(pass, s, n, j);
}

}  // namespace

mib_obj *new_spare_object(int n) {
    // Several logical drives can lead to the same spare during pass 2; the lookup lets them share
    // one object.
    if (mib_obj *o = arx().objects.find(spare_k::kind, {x_of_slot(), n})) return o;
    return arx().objects.create(spare_k::kind, {x_of_slot(), n});
}

int32_t spare_rebuild_percent(int slot, unsigned s) {
    const array_state &st = arx();
    int32_t best = NONE;
    // Where position s has the bit 0x8, two logical drives with the word 0x8 at 40 and 65 percent
    // give 65. A word of 0x18 names two spares and is passed over.
    for (unsigned j = 0; j < ARX_LDRIVES; ++j)
        if (st.drives[slot].ldrive_spare_word[j] == spare_bit(s, per_bus()) && st.ldrives[slot].rebuild_percent[j] > best)
            best = st.ldrives[slot].rebuild_percent[j];
    return best;
}

int walk_spares(uint8_t pass) {
    array_state &st = arx();
    const int slot = ctx_slot();
    const unsigned reported = st.r.identify[IDC_LDRIVE_COUNT];
    if (reported == 0) return 0;
    st.spare_mem[slot].condition_set = false;
    const uint16_t map = st.slots[slot].ldrive_map;
    const slot_drives &d = st.drives[slot];
    const uint8_t *S = st.r.ldrive_status;
    unsigned visited = 0;
    // Ends once as many configured drives were read as the controller reports: map 0x0005 with 2
    // reported reads drives 0 and 2 and looks no further.
    for (unsigned j = 0; j < ARX_LDRIVES && visited < reported; ++j) {
        if (!(map & (1u << j))) continue;
        ++visited;
        if (command(CMD_LDRIVE_STATUS, st.r.ldrive_status, uint8_t(j)) < 0) {
            log_printf(stderr, "\nCan't identify logical drive status, device: %s, slot: %d\n", ctx_node(), slot);
            return -1;
        }
        if (!(S[LDS_SPARE_STATUS] & 1)) continue;
        if (extended_addressing()) {
            for (unsigned b = 0; b < ARX_MAP_BUSES; ++b) {
                if (!d.spare_map[b]) continue;
                const uint16_t word = d.bus_spare_word[b][j];
                for (unsigned t = 0; t < TARGETS; ++t) {
                    const uint16_t bit = uint16_t(1u << t);
                    // Up to pass 2 every spare in the bus map is taken, so that each gets its
                    // object. Later the logical drive's own word must be exactly this one bit:
                    // with map 0x0018, the word 0x0008 names target 3 only, and the word 0x0018
                    // names none.
                    const bool named = pass <= 2 ? (d.spare_map[b] & bit) != 0 : word && word == (d.spare_map[b] & bit);
                    // A spare that fails is logged and the rest are still refreshed; the branch
                    // without bus addressing ends the walk instead.
                    if (named && visit(pass, b * TARGETS + t, j) != 0)
                        log_printf(stderr, "\nCan't get spare drive status, device: %s, slot: %d\n", ctx_node(), slot);
                }
            }
        } else if (d.spare_map[0]) {
            for (unsigned t = 0; t < 14; ++t) {
                if (!(d.spare_map[0] & (1u << t))) continue;
                if (visit(pass, t, j) != 0) {
                    log_printf(stderr, "\nCan't get spare drive status, device: %s, slot: %d\n", ctx_node(), slot);
                    return -1;
                }
            }
        }
    }
    return 0;
}

int fill_spare(uint8_t pass, unsigned s, int n, unsigned j) {
    if (pass == 1) {
        reset_memory();
        return 0;
    }
    if (pass == 2) {
        if (new_spare_object(n)) return 0;
        log_printf(stderr, "\nSpare drive initialization failed, device: %s, inst: %d\n", ctx_node(), n);
        return -1;
    }
    const int x = x_of_slot();
    // A spare configured after the objects were made gets its object at
    // its first refresh.
    const kit_object<spare_k> o(new_spare_object(n));
    if (!o) {
        log_printf(stderr, "\nCan't find spare drive obj: %s for device: %s\n",
                   kit_object_name(spare_k::kind, {x, n}).c_str(), ctx_node());
        return -1;
    }
    array_state &st = arx();
    const poll_context &c = st.ctx;
    const int slot = c.slot;
    const uint8_t *S = st.r.ldrive_status;
    std::vector<kit_trap> traps;

    o.set(CTLR, slot);
    o.set("vrnDaSparePhyDrvIndex", n);
    GetSpareStatus(slot, int(j), int(s));   // reports a triple never recorded

    int status;
    // The failed map outranks the recorded entries, which are consulted only for a spare that is
    // not in it.
    if (failed(s)) {
        status = SPARE_FAILED;
    } else {
        status = spare_state_of(int(s));
        o.set("vrnDaSpareRebuildBlks", status == SPARE_BUILDING ? int32_t(le32(S + LDS_BLOCKS_LEFT)) : NONE);
    }
    o.set(STATUS, status);
    uint8_t &remembered = st.spare_mem[slot].status[s];
    if (const status_rule *r = rule_fired(status_rules, remembered, status)) {
        char text[200];
        if (c.new_features)
            std::snprintf(text, sizeof text,
                          "Spare Drive Status Change, device: %s, bus number: %d, drive: %d.\nStatus is now %s\n",
                          ctx_node(), int(drive_bus_index(s) + 1), int(s % per_bus()), status_text(status));
        else
            std::snprintf(text, sizeof text,
                          "Spare Drive Status Change, device: %s, slot number: %d, drive: %d.\nStatus is now %s\n",
                          ctx_node(), slot, n, status_text(status));
        // The trap holds item indexes, not values, so BUS and BAY may be set further down as long
        // as that happens before publish.
        traps.push_back({{STATUS.index, CTLR.index, BUS.index, BAY.index}, text, r->trap});
        remembered = uint8_t(status);
    }
    o.set(BUS, int32_t(drive_bus_index(s) + 1));
    o.set(BAY, int32_t(s % per_bus()));
    set_replaced_drive(o, s, status, S);

    const int cond = condition_of(status, s);
    o.set("vrnDaSpareCondition", cond);
    note_condition(cond);
    // A failed or inactive spare shows -1 even when a logical drive still has a percentage under
    // its bit.
    const bool idle = status == SPARE_FAILED || status == SPARE_INACTIVE;
    o.set("vrnDaSparePercentRebuild", idle ? NONE : spare_rebuild_percent(slot, s));
    return st.objects.publish(o.obj(), write_rule::on_change, traps);
}
