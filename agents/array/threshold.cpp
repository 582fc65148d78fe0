#include "agents/array/threshold.h"

#include <cstdio>

#include "agents/array/drives.h"
#include "agents/array/pairs.h"
#include "agents/array/phys.h"
#include "agents/array/state.h"
#include "common/catobj.h"
#include "common/log.h"
#include "le_bytes.h"
#include "mib/catalogue.h"

namespace {

constexpr const mib_cat_kind *thr_kind = mib_cat_kind_find(ARX_GROUP, "threshold");
static_assert(thr_kind->items.size() == 36 && kind_data_size(*thr_kind) == 148);
static_assert(mib_cat_item_index(*thr_kind, "vrnDaPhyDrvThrViUsedReallocs") == 29);
static_assert(mib_cat_item_index(*thr_kind, "vrnDaPhyDrvThrIrqDeglitches") == 35);

constexpr int UNKNOWN = -1;

// How an item is filled when its controls word enables it: from a field of
// the thresholds reply (scaled down by `divide`), kept as it is, or as the
// threshold state of one of the drive's five watched kinds.
enum source { FROM_REPLY, KEPT, STATE };
struct thr_row {
    int item;
    unsigned word;      // controls word offset
    source from;
    unsigned at = 0;    // reply offset, or the state's number
    uint8_t width = 4;
    unsigned divide = 1;
};
constexpr thr_row ROWS[] = {
    {2, 40, KEPT},                 {3, 6, FROM_REPLY, 2, 4, 60},  {4, 10, FROM_REPLY, 6},
    {5, 12, FROM_REPLY, 10},       {6, 18, FROM_REPLY, 22},       {7, 20, FROM_REPLY, 26},
    {8, 24, FROM_REPLY, 34},       {9, 24, FROM_REPLY, 30},       {10, 28, KEPT},
    {11, 32, KEPT},                {12, 34, KEPT},                {13, 36, KEPT},
    {14, 42, FROM_REPLY, 56, 2},   {15, 44, FROM_REPLY, 58, 2},   {16, 48, FROM_REPLY, 62, 2},
    {17, 50, FROM_REPLY, 64, 2},   {18, 52, FROM_REPLY, 66, 2},   {19, 54, FROM_REPLY, 68, 2},
    {20, 56, FROM_REPLY, 70, 2},   {21, 58, FROM_REPLY, 72},      {22, 60, FROM_REPLY, 76},
    {23, 66, FROM_REPLY, 88},      {24, 74, FROM_REPLY, 96, 2},   {25, 76, FROM_REPLY, 98, 2},
    {26, 78, FROM_REPLY, 100, 2},  {27, 80, FROM_REPLY, 102, 2},  {28, 82, FROM_REPLY, 104, 2},
    {29, 40, STATE, 0},            {30, 28, STATE, 1},            {31, 32, STATE, 2},
    {32, 34, STATE, 3},            {33, 36, STATE, 4},            {34, 64, FROM_REPLY, 84},
    {35, 62, FROM_REPLY, 80},
};
enum : uint8_t { STATE_CLEAR = 1, STATE_PASSED = 2 };

int controller_index() { return ctlr_index_of(ctx_slot()); }

void fill_values(mib_obj *o, unsigned p) {
    slot_drives &d = arx().drives[ctx_slot()];
    const drive_buffers &b = *d.buf[p];
    for (const thr_row &r : ROWS) {
        const uint16_t word = le16(b.controls + r.word);
        const bool on = word & MPC_ENABLED;
        switch (r.from) {
        case STATE: {
            const uint8_t state = on && (word & MPC_VIOLATED) ? STATE_PASSED : STATE_CLEAR;
            d.threshold_states[p][r.at] = state;
            obj_set_int(o, r.item, state);
            break;
        }
        case KEPT:
            if (!on) obj_set_int(o, r.item, UNKNOWN);
            break;
        case FROM_REPLY: {
            const uint32_t v = r.width == 4 ? le32(b.thresholds + r.at) : le16(b.thresholds + r.at);
            obj_set_int(o, r.item, on ? int32_t(v / r.divide) : UNKNOWN);
            break;
        }
        }
    }
}

}  // namespace

mib_obj *new_threshold_object(int b) { return arx().objects.create(*thr_kind, {controller_index(), b}); }

int fill_threshold(uint8_t pass, unsigned p, int b) {
    if (pass < 2) return 0;
    const int x = controller_index();
    mib_obj *o = pass == 2 ? nullptr : arx().objects.find(*thr_kind, {x, b});
    // A drive that joined a logical drive after the objects were made gets
    // its object at its first refresh.
    if (!o && !(o = new_threshold_object(b))) {
        if (pass == 2)
            log_printf(stderr, "\nThreshold initialization failed, device: %s, slot: %d, inst: %d\n", ctx_node(), x, b);
        else
            log_printf(stderr, "\nCan't find threshold obj: %s for device: %s\n",
                       kit_object_name(*thr_kind, {x, b}).c_str(), ctx_node());
        return -1;
    }
    // Parked between refreshes, as the drive's object is.
    if (pass == 2) {
        arx().objects.park(o);
        return 0;
    }
    obj_set_int(o, 0, ctx_slot());
    obj_set_int(o, 1, b);
    const slot_state &s = arx().slots[ctx_slot()];
    if (!s.threshold_failed && arx().drives[ctx_slot()].buf[p]) fill_values(o, p);
    const int rc = arx().objects.publish(o, write_rule::on_change, {});
    arx().objects.park(o);
    return rc;
}

int walk_thresholds(uint8_t pass) {
    if (!has_phys_drives()) return 0;
    const poll_context &c = arx().ctx;
    for (unsigned p = 0; p < c.positions; ++p) {
        if (!drive_in_word_map(p, arx().r.member_map)) continue;
        if (fill_threshold(pass, p, drive_bay_number(p)) != 0) {
            log_printf(stderr, "\nCan't get physical drive threshold, device: %s, slot: %d\n", ctx_node(), ctx_slot());
            return -1;
        }
    }
    return 0;
}
