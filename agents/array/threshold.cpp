/*
 * Publishes one object for each drive position in the controller's member map, holding the limits
 * the drive is watched against. walk_thresholds() goes through the positions and calls
 * fill_threshold(), which creates or finds the object and parks it again; on a refresh
 * fill_values() translates two stored replies through the ROWS table. The same step leaves five
 * states per drive in the shared state. The replies and the member map must be in place
 * beforehand, since no controller command is sent here.
 */
#include "agents/array/threshold.h"

#include <cstdio>

#include "agents/array/drives.h"
#include "agents/array/pairs.h"
#include "agents/array/phys.h"
#include "agents/array/state.h"
#include "common/log.h"
#include "common/objkit.h"
#include "le_bytes.h"

namespace {

using thr_k = kit_kind<"arx", "threshold">;
// The 36 items are the 34 rows of ROWS plus the two index items set in fill_threshold(); their 144
// bytes and the 4 trailing ones make 148.
static_assert(thr_k::count == 36 && kind_data_size(thr_k::kind) == 148);

constexpr int UNKNOWN = -1;

// How an item is filled when its controls word enables it: from a field of
// the thresholds reply (scaled down by `divide`), kept as it is, or as the
// threshold state of one of the drive's five watched kinds.
enum source { FROM_REPLY, KEPT, STATE };
struct thr_row {
    thr_k::number item;
    unsigned word;      // controls word offset
    source from;
    unsigned at = 0;    // reply offset, or the state's number
    uint8_t width = 4;
    unsigned divide = 1;
};
// The row with 6, FROM_REPLY, 2, 4, 60 tests the controls word at offset 6, reads 4 bytes at reply
// offset 2 and divides by 60, so 600 is stored as 10. Rows may share a word: both seek limits
// depend on word 24, and each KEPT row has a STATE row on the same word.
constexpr thr_row ROWS[] = {
    {"vrnDaPhyDrvThrUsedReallocs", 40, KEPT},
    {"vrnDaPhyDrvThrRefHours", 6, FROM_REPLY, 2, 4, 60},
    {"vrnDaPhyDrvThrHardReadErrs", 10, FROM_REPLY, 6},
    {"vrnDaPhyDrvThrRecvReadErrs", 12, FROM_REPLY, 10},
    {"vrnDaPhyDrvThrHardWriteErrs", 18, FROM_REPLY, 22},
    {"vrnDaPhyDrvThrRecvWriteErrs", 20, FROM_REPLY, 26},
    {"vrnDaPhyDrvThrHSeekErrs", 24, FROM_REPLY, 34},
    {"vrnDaPhyDrvThrSeekErrs", 24, FROM_REPLY, 30},
    {"vrnDaPhyDrvThrSpinupTime", 28, KEPT},
    {"vrnDaPhyDrvThrFunctTest1", 32, KEPT},
    {"vrnDaPhyDrvThrFunctTest2", 34, KEPT},
    {"vrnDaPhyDrvThrFunctTest3", 36, KEPT},
    {"vrnDaPhyDrvThrDrqTimeouts", 42, FROM_REPLY, 56, 2},
    {"vrnDaPhyDrvThrOtherTimeouts", 44, FROM_REPLY, 58, 2},
    {"vrnDaPhyDrvThrSpinupRetries", 48, FROM_REPLY, 62, 2},
    {"vrnDaPhyDrvThrBadRecvReads", 50, FROM_REPLY, 64, 2},
    {"vrnDaPhyDrvThrBadRecvWrites", 52, FROM_REPLY, 66, 2},
    {"vrnDaPhyDrvThrFormatErrs", 54, FROM_REPLY, 68, 2},
    {"vrnDaPhyDrvThrPostErrs", 56, FROM_REPLY, 70, 2},
    {"vrnDaPhyDrvThrNotReadyErrs", 58, FROM_REPLY, 72},
    {"vrnDaPhyDrvThrReallocAborts", 60, FROM_REPLY, 76},
    {"vrnDaPhyDrvThrHotPlugs", 66, FROM_REPLY, 88},
    {"vrnDaPhyDrvThrMediaErrs", 74, FROM_REPLY, 96, 2},
    {"vrnDaPhyDrvThrHardwareErrs", 76, FROM_REPLY, 98, 2},
    {"vrnDaPhyDrvThrAbortedCmds", 78, FROM_REPLY, 100, 2},
    {"vrnDaPhyDrvThrSpinUpErrs", 80, FROM_REPLY, 102, 2},
    {"vrnDaPhyDrvThrBadTargetErrs", 82, FROM_REPLY, 104, 2},
    {"vrnDaPhyDrvThrViUsedReallocs", 40, STATE, 0},
    {"vrnDaPhyDrvThrViSpinupTime", 28, STATE, 1},
    {"vrnDaPhyDrvThrViFunctTest1", 32, STATE, 2},
    {"vrnDaPhyDrvThrViFunctTest2", 34, STATE, 3},
    {"vrnDaPhyDrvThrViFunctTest3", 36, STATE, 4},
    {"vrnDaPhyDrvThrBusFaults", 64, FROM_REPLY, 84},
    {"vrnDaPhyDrvThrIrqDeglitches", 62, FROM_REPLY, 80},
};
// Clear also covers a threshold that is not enabled, so 1 does not show that the drive is being
// watched.
enum : uint8_t { STATE_CLEAR = 1, STATE_PASSED = 2 };

int controller_index() { return ctlr_index_of(ctx_slot()); }

// Dereferences buf[p] without a test, so the caller must have checked it.
void fill_values(kit_object<thr_k> o, unsigned p) {
    slot_drives &d = arx().drives[ctx_slot()];
    const drive_buffers &b = *d.buf[p];
    for (const thr_row &r : ROWS) {
        const uint16_t word = le16(b.controls + r.word);
        const bool on = word & MPC_ENABLED;
        switch (r.from) {
        case STATE: {
            const uint8_t state = on && (word & MPC_VIOLATED) ? STATE_PASSED : STATE_CLEAR;
            d.threshold_states[p][r.at] = state;
            o.set(r.item, state);
            break;
        }
        case KEPT:
            // While enabled, the item is not touched and the object's present value is what gets
            // published.
            if (!on) o.set(r.item, UNKNOWN);
            break;
        case FROM_REPLY: {
            const uint32_t v = r.width == 4 ? le32(b.thresholds + r.at) : le16(b.thresholds + r.at);
            o.set(r.item, on ? int32_t(v / r.divide) : UNKNOWN);
            break;
        }
        }
    }
}

}  // namespace

mib_obj *new_threshold_object(int b) { return arx().objects.create(thr_k::kind, {controller_index(), b}); }

// p indexes the drive's buffers and states, while b, its bay number, goes into the object's name;
// the two must not be swapped.
int fill_threshold(uint8_t pass, unsigned p, int b) {
    if (pass < 2) return 0;
    const int x = controller_index();
    array_state &st = arx();
    // Pass 2 starts from an empty handle, which forces creation without a lookup; later passes
    // search first and create only on a miss.
    kit_object<thr_k> o = pass == 2 ? kit_object<thr_k>() : st.objects.find<thr_k>({x, b});
    // A drive that joined a logical drive after the objects were made gets
    // its object at its first refresh.
    if (!o && !(o = kit_object<thr_k>(new_threshold_object(b)))) {
        if (pass == 2)
            log_printf(stderr, "\nThreshold initialization failed, device: %s, slot: %d, inst: %d\n", ctx_node(), x, b);
        else
            log_printf(stderr, "\nCan't find threshold obj: %s for device: %s\n",
                       kit_object_name(thr_k::kind, {x, b}).c_str(), ctx_node());
        return -1;
    }
    // Parked between refreshes, as the drive's object is.
    if (pass == 2) {
        st.objects.park(o.obj());
        return 0;
    }
    o.set("vrnDaPhyDrvThrCntlrIndex", ctx_slot());
    o.set("vrnDaPhyDrvThrIndex", b);
    const slot_state &s = st.slots[ctx_slot()];
    // Without usable replies only the two index items are set; the limits and the five states stay
    // as they were.
    if (!s.threshold_failed && st.drives[ctx_slot()].buf[p]) fill_values(o, p);
    const int rc = st.objects.publish(o.obj(), write_rule::on_change, {});
    // The result is held in rc so that the object is parked even when publishing fails.
    st.objects.park(o.obj());
    return rc;
}

int walk_thresholds(uint8_t pass) {
    if (!has_phys_drives()) return 0;
    const poll_context &c = arx().ctx;
    for (unsigned p = 0; p < c.positions; ++p) {
        if (!drive_in_word_map(p, arx().r.member_map)) continue;
        // One failure ends the walk, so drives at higher positions are not handled on this pass.
        if (fill_threshold(pass, p, drive_bay_number(p)) != 0) {
            log_printf(stderr, "\nCan't get physical drive threshold, device: %s, slot: %d\n", ctx_node(), ctx_slot());
            return -1;
        }
    }
    return 0;
}
