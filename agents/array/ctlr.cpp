/*
 * Fills the status and the performance object of the controller being visited from the replies and
 * the poll context in the shared state. A fill function creates its object or finds it, sets the
 * fields and publishes it. The controller's condition is rolled up from the conditions remembered
 * per slot for boxes, logical drives, spares and accelerator, so these count as they were last
 * stored. The two controllers of a pair exchange status and condition through their shared pair
 * entry, and the slot memory holds the board status and role against which the change traps are
 * decided.
 */
#include "agents/array/ctlr.h"

#include <cstdio>
#include <string>
#include <vector>

#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/condition.h"

namespace {

using ctlr_k = kit_kind<"arx", "ctlr">;
using perf_k = kit_kind<"arx", "ctlrpf">;
static_assert(ctlr_k::count == 18 && perf_k::count == 7);
// Pins the data sizes as well as the field counts, so a changed kind definition breaks the build.
static_assert(kind_data_size(ctlr_k::kind) == 832 && kind_data_size(perf_k::kind) == 32);
constexpr ctlr_k::number SLOT{"vrnDaCntlrSlot"}, PARTNER_SLOT{"vrnDaCntlrPartnerSlot"},
    BOARD_STATUS{"vrnDaCntlrBoardStatus"}, CONDITION{"vrnDaCntlrCondition"};

enum : int { ROLE_NOT_PAIRED = 2, ROLE_ACTIVE = 3, ROLE_STANDBY = 4 };
// The change traps: any new board status, and a role that became active.
constexpr status_rule board_status_rules[] = {{ANY_CHANGE, TRAP_DA_CTLR_STATUS}};
constexpr status_rule role_rules[] = {{ROLE_ACTIVE, TRAP_DA_CTLR_ACTIVE}};
constexpr int RED_ERROR_CABLE = 3;
constexpr int PERF_INSTANCE = 1;

// Ids are compared whole: 0x40305A4E has the halves of 0x5A4E4030 swapped, but is a row of its own
// with model 6 instead of 7.
struct model_row {
    uint32_t board_id;
    int model;
};
constexpr model_row MODELS[] = {
    {0x5A4E4001, 2},  {0x5A4E4002, 4},  {0x5A4E4010, 3},  {0x5A4E4020, 5},  {0x40305A4E, 6},  {0x5A4E4030, 7},
    {0x5A4EAE10, 7},  {0x5A4E4031, 8},  {0x5A4E4033, 9},  {0x5A4E4032, 10}, {0x5A4E4034, 12}, {0x5A4E4051, 13},
    {0x5A4E4050, 14}, {0x5A4E4040, 15}, {0x5A4E4058, 16}, {0x5A4E4070, 17}, {0x5A4E4048, 18},
};
// Boards whose model code is 11 with hardware revision "C".
constexpr uint32_t REV_C_IDS[] = {0x40305A4E, 0x5A4E4030, 0x5A4EAE10};
constexpr uint32_t SERIAL_IDS[] = {0x5A4E4032, 0x5A4E4040, 0x5A4E4058, 0x5A4E4048, 0x5A4E4070,
                                   0x5A4E4050, 0x5A4E4051, 0x5A4E4030, 0x5A4E4033};
// Longest serial number shown; longer text is cut by the snprintf in fill_ctlr.
constexpr unsigned SERIAL_LEN = 31;

template <size_t N>
bool listed(const uint32_t (&ids)[N], uint32_t id) {
    for (uint32_t i : ids)
        if (i == id) return true;
    return false;
}

const char *status_text(int s) {
    switch (s) {
    case 2: return "OK";
    case 3: return "having general failure";
    case 4: return "having cable problem";
    case 5: return "powered off";
    default: return "unknown";
    }
}

// Gives the revision byte only when it is an ASCII letter. Otherwise the result is a zero
// character, which becomes an empty revision text in fill_ctlr.
char hw_rev_letter() {
    const char c = char(arx().r.identify[IDC_HW_REV]);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '\0';
}

// The revision test must come first, because the ids in REV_C_IDS are also rows of MODELS. Board
// 0x5A4E4030 gives 11 with revision "C" and 7 with "B"; a board in neither list gives 1.
int model_code() {
    const uint32_t id = arx().ctx.board_id;
    if (listed(REV_C_IDS, id) && hw_rev_letter() == 'C') return 11;
    for (const model_row &m : MODELS)
        if (m.board_id == id) return m.model;
    return 1;
}

// Every board of MODELS except the first two has the fixed answer 5. Those two and unknown boards
// are decided by a word in the configuration reply of logical drive 0, where 0, 1 and 2 become 2,
// 3 and 4 and other values 1.
int standard_interface() {
    const uint32_t id = arx().ctx.board_id;
    if (id != 0x5A4E4001 && id != 0x5A4E4002)
        for (const model_row &m : MODELS)
            if (m.board_id == id) return 5;
    switch (le16(arx().r.config[0] + CFG_STD_INTERFACE)) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 1;
    }
}

// The results skip 3: mode 1 gives 4. The initial mode -1 of the poll context falls to the
// default, 1.
int redundancy_type(int mode) {
    switch (mode) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 5;
    default: return 1;
    }
}

// Shifts the codes 0 to 8 to 2 to 10, so the cable error 3 is shown as 5. Anything else, such as
// the initial -1, gives 1.
int redundancy_error(int error) { return error >= 0 && error <= 8 ? error + 2 : 1; }

// The flag bits are tested in the order 1, 4, 2 and the first one missing decides. Flags 5 have
// bits 1 and 4 but not 2 and give 5; flags 7 pass all three, and the second flag byte chooses
// between 6 and 7.
int access_module_status() {
    const poll_context &c = arx().ctx;
    if (c.driver != DRV_NQDEV) return 2;
    const uint8_t f = arx().r.identify[IDC_ACCESS_FLAGS];
    if (!(f & 1)) return 3;
    if (!(f & 4)) return 4;
    if (!(f & 2)) return 5;
    return arx().r.identify[IDC_ACCESS_FLAG2] & 0x40 ? 6 : 7;
}

// The object of a controller that was not identified when the objects
// were created: made at its first refresh, with what a creation remembers.
mib_obj *late_object(const mib_cat_kind &kind, std::initializer_list<int> index, ctlr_memory &m) {
    // 2 is the status shown as "OK", so a controller that first appears with a cable problem still
    // raises the board status trap.
    m.board_status = 2;
    return arx().objects.create(kind, index);
}

std::string perf_failure_name(int slot) { return kit_object_name(perf_k::kind, {slot, PERF_INSTANCE}); }

}  // namespace

// Works on an existing object only and creates none. Just the condition is set; the other fields
// keep the values of the last refresh.
void mark_ctlr_failed(int slot) {
    const kit_object<ctlr_k> o = arx().objects.find<ctlr_k>({slot});
    if (!o) return;
    o.set(CONDITION, COND_FAILED);
    arx().objects.write(o.obj(), write_rule::on_change);
}

mib_obj *new_ctlr_object(int slot) { return arx().objects.create(ctlr_k::kind, {slot}); }
mib_obj *new_ctlr_perf_object(int slot) { return arx().objects.create(perf_k::kind, {slot, PERF_INSTANCE}); }

// Starts at OK and lets the parts lower the result step by step; once a box or logical drive has
// made it failed, the later steps leave it so. The context's slot must be valid, as it indexes the
// slot tables.
int controller_condition(int board_status) {
    const array_state &st = arx();
    const poll_context &c = st.ctx;
    const ctlr_memory &m = st.mem[c.slot];
    const uint8_t low = uint8_t(c.board_id);
    int cond = COND_OK;
    if (c.new_features) {
        unsigned buses = st.r.identify[IDC_BUS_COUNT];
        // Parameter replies are kept for this many buses only, so a larger reported count would
        // read past the table.
        if (buses > ARX_BUS_REPLIES) buses = ARX_BUS_REPLIES;
        for (unsigned k = 0; k < buses; ++k) {
            if (st.r.bus_param[k][BUSP_BOX_PRESENT] != 1) continue;
            // Box conditions are stored one place higher than the replies: the box of bus 0 is at
            // index 1.
            const uint8_t box = m.box_condition[k + 1];
            if (box == COND_FAILED || box == COND_DEGRADED) {
                cond = box;
                break;
            }
        }
    }
    if (cond != COND_FAILED) {
        // The walk ends when as many configured drives were seen as the controller reports. With
        // map 0x5 and a count of 2 it looks at drives 0 and 2 and stops. A failed drive ends it at
        // once, while a degraded one does not, because a later drive may have failed.
        const unsigned reported = st.r.identify[IDC_LDRIVE_COUNT];
        unsigned seen = 0;
        for (unsigned j = 0; j < ARX_LDRIVES && seen < reported; ++j) {
            if (!(st.slots[c.slot].ldrive_map & (1u << j))) continue;
            ++seen;
            if (m.ldrive_condition[j] == COND_FAILED) {
                cond = COND_FAILED;
                break;
            }
            if (m.ldrive_condition[j] == COND_DEGRADED) cond = COND_DEGRADED;
        }
    }
    const bool has_accel = low == 0x02 || c.new_features;
    const bool accel_bad = m.accel_condition == COND_DEGRADED || m.accel_condition == COND_FAILED;
    // Even a failed accelerator makes the controller no worse than degraded.
    if (cond != COND_FAILED && has_accel && accel_bad) cond = COND_DEGRADED;
    if (cond == COND_OK && (low == 0x10 || c.new_features) &&
        (m.spare_condition == COND_DEGRADED || m.spare_condition == COND_FAILED))
        cond = COND_DEGRADED;
    if (cond != COND_FAILED) {
        // A failed drive counts too: one that belongs to no logical drive
        // shows nowhere else.
        for (const auto &rec : st.drives[c.slot].record)
            if (rec && (rec->condition == COND_DEGRADED || rec->condition == COND_FAILED)) {
                cond = COND_DEGRADED;
                break;
            }
    }
    if (cond == COND_OK && board_status == COND_OTHER) cond = COND_OTHER;
    if (cond == COND_OK && accel_bad) cond = COND_DEGRADED;
    // Comes last because it works on the finished roll-up: a board status from 3 to 5 turns a
    // degraded controller into a failed one, but leaves an OK one as it is.
    if (cond == COND_DEGRADED && board_status >= 3 && board_status <= 5) cond = COND_FAILED;
    return cond;
}

int fill_ctlr(uint8_t pass) {
    array_state &st = arx();
    const poll_context &c = st.ctx;
    const int slot = c.slot;
    ctlr_memory &m = st.mem[slot];
    kit_object<ctlr_k> o = pass ? kit_object<ctlr_k>() : st.objects.find<ctlr_k>({slot});
    // Taken before the object is made, so it is true for a creation pass and for a late creation
    // alike. The role step below depends on it.
    const bool creating = !o;
    if (pass) {
        m.board_status = COND_OK;
        o = kit_object<ctlr_k>(new_ctlr_object(slot));
        if (!o) {
            log_printf(stderr, "\nController initialization failed, device: %s, inst: %d\n", ctx_node(), slot);
            return -1;
        }
    } else if (!o && !(o = kit_object<ctlr_k>(late_object(ctlr_k::kind, {slot}, m)))) {
        log_printf(stderr, "\nCan't find controller obj: %s for device: %s\n",
                   kit_object_name(ctlr_k::kind, {slot}).c_str(), ctx_node());
        return -1;
    }
    const uint8_t *id = st.r.identify;
    const bool paired = c.red_mode != 0;
    const int pair = find_pair(slot);
    red_pair *e = pair_entry(pair);
    const bool active = is_active_ctlr(slot);
    // Only a cable error changes the board status, to 4, the "having cable problem" of
    // status_text.
    const int board_status = c.red_error == RED_ERROR_CABLE ? 4 : 2;
    const int board_condition = c.red_error == RED_ERROR_CABLE ? COND_FAILED : COND_OK;
    int partner_status = 2;
    // Each controller of a pair stores its own status in its half of the entry and reads the other
    // half. A zero there means that the partner has stored nothing yet, and the default 2 stays.
    if (e) {
        uint8_t &mine = active ? e->active_status : e->standby_status;
        const uint8_t theirs = active ? e->standby_status : e->active_status;
        mine = uint8_t(board_status);
        if (theirs) partner_status = theirs;
    }
    const int role = !paired ? ROLE_NOT_PAIRED : active ? ROLE_ACTIVE : ROLE_STANDBY;

    o.set(PARTNER_SLOT, pair < 0 ? -1 : pair_partner(slot));
    o.set("vrnDaCntlrCurrentRole", role);
    o.set(BOARD_STATUS, board_status);
    o.set("vrnDaCntlrPartnerBoardStatus", partner_status);
    o.set("vrnDaCntlrBoardCondition", board_condition);
    o.set("vrnDaCntlrDriveOwnership", ctlr_index_of(slot) == slot ? 2 : 3);
    if (listed(SERIAL_IDS, c.board_id)) {
        char serial[SERIAL_LEN + 1];
        std::snprintf(serial, sizeof serial, "%s", st.slots[slot].subsys_text[0]);
        // A blank stands in for an empty serial number.
        o.set_text("vrnDaCntlrSerialNumber", serial[0] ? serial : " ");
    }
    o.set("vrnDaCntlrRedundancyType", redundancy_type(c.red_mode));
    o.set("vrnDaCntlrRedundancyError", redundancy_error(c.red_error));
    o.set("vrnDaCntlrAccessModuleStatus", access_module_status());
    o.set("vrnDaCntlrIndex", slot);
    o.set("vrnDaCntlrModel", model_code());
    // The reply holds four characters without a terminator; the fifth byte, zero from the
    // initializer, ends the text.
    char fw[5] = {};
    for (int i = 0; i < 4; ++i) fw[i] = char(id[IDC_FW_REV + i]);
    o.set_text("vrnDaCntlrFWRev", fw);
    o.set("vrnDaCntlrStndIntr", standard_interface());
    o.set(SLOT, slot);
    const int cond = controller_condition(board_status);
    o.set(CONDITION, cond);
    st.ctlr_condition[slot] = uint8_t(cond);
    const char rev[2] = {c.perf_capable ? hw_rev_letter() : '\0', '\0'};
    o.set_text("vrnDaCntlrProductRev", rev);

    int partner_condition = COND_OK;
    // The same exchange as for the status above, with the conditions.
    if (e) {
        uint8_t &mine = active ? e->active_condition : e->standby_condition;
        const uint8_t theirs = active ? e->standby_condition : e->active_condition;
        mine = uint8_t(board_condition);
        if (theirs) partner_condition = theirs;
    }
    o.set("vrnDaCntlrPartnerBoardCondition", partner_condition);

    std::vector<kit_trap> traps;
    if (const status_rule *r = rule_fired(board_status_rules, m.board_status, board_status)) {
        char text[160];
        std::snprintf(text, sizeof text, "Controller Status Changes:  slot number: %d.\nStatus is now %s\n", slot,
                      status_text(board_status));
        traps.push_back({{SLOT.index, BOARD_STATUS.index}, text, r->trap});
        m.board_status = uint8_t(board_status);
    }
    // A new object takes its current role as the baseline, so a controller that is active from the
    // start raises no role trap.
    if (creating) m.role = uint8_t(role);
    if (const status_rule *r = rule_fired(role_rules, m.role, role)) {
        char what[64], text[128];
        std::snprintf(what, sizeof what, "Controller in slot %d is now active", slot);
        std::snprintf(text, sizeof text, "Controller Role Changes : %s\n", what);
        traps.push_back({{SLOT.index, PARTNER_SLOT.index}, text, r->trap});
    }
    // Stored on every refresh, not just with a trap: the change to standby is silent, but must be
    // remembered for the next change to active to be noticed.
    m.role = uint8_t(role);
    st.objects.publish(o.obj(), write_rule::on_change, traps);
    return 0;
}

int fill_ctlr_perf(uint8_t pass) {
    const int slot = ctx_slot();
    kit_object<perf_k> o;
    if (pass) {
        o = kit_object<perf_k>(new_ctlr_perf_object(slot));
        if (!o) {
            log_printf(stderr, "\nController Performance initialization failed, device: %s, inst: %d\n", ctx_node(),
                       slot);
            return -1;
        }
    } else if (!(o = arx().objects.find<perf_k>({slot, PERF_INSTANCE})) &&
               !(o = kit_object<perf_k>(new_ctlr_perf_object(slot)))) {
        log_printf(stderr, "\nCan't find controller performance obj: %s for device: %s\n",
                   perf_failure_name(slot).c_str(), ctx_node());
        return -1;
    }
    const uint8_t *p = arx().r.perf;
    o.set("vrnDaCntlrPerfCntlrIndex", slot);
    o.set("vrnDaCntlrPerfInstance", PERF_INSTANCE);
    o.set("vrnDaCntlrPerfSampleInterval", poll_period);
    o.set("vrnDaCntlrPerfVersion", int32_t(le32(p + 4)));
    o.set("vrnDaCntlrPerfCpuPercentBusy", int32_t(le32(p + 12)));
    const uint64_t interval = le32(p + 0);
    // Computed in 64 bits because ten times a 32-bit count can overflow 32 bits. A count of 200
    // over an interval of 50 gives 40, and an interval of zero gives 0 instead of a division by
    // zero.
    const uint64_t commands = interval ? uint64_t(le32(p + 16)) * 10 / interval : 0;
    // Larger results are held at the 32-bit maximum instead of wrapping to a small number.
    o.set("vrnDaCntlrPerfCommandCount", int32_t(uint32_t(commands > UINT32_MAX ? UINT32_MAX : commands)));
    o.set("vrnDaCntlrPerfAvgLatency", int32_t(le32(p + 20)));
    return arx().objects.publish(o.obj(), write_rule::on_change, {});
}
