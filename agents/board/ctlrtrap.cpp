#include "agents/board/ctlrtrap.h"

#include <cstdio>

#include "agents/board/comfunc.h"
#include "agents/board/ctlr.h"
#include "agents/board/ctlrsts.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "rqb.h"

namespace {

// A board trap and the tagged log lines of its sending.
struct board_trap {
    mib_cat_fixed_trap trap;
    const char *sent;
    const char *not_sent;
};
constexpr board_trap board_traps[] = {
    {TRAP_SM2_BAD_LOGIN, "unauthorised login trap sent \n", "unauthorised login trap cpould not be sent \n"},
    {TRAP_SM2_BATTERY_FAILED, "Battery failed trap sent \n", "Battery failed trap could not be sent \n"},
    {TRAP_SM2_SELF_TEST, "Self test error trap sent \n", "Self test error trap coule not be sent \n"},
    {TRAP_SM2_FW_NOT_RESPONDING, "Interface notresponding trap sent \n",
     "Interface notresponding trap could not be sent \n"},
    {TRAP_SM2_BATTERY_DISCONNECTED, "battery disconnected trap sent \n",
     "battery disconnected trap could not be sent \n"},
    {TRAP_SM2_KEYBOARD_CABLE, "Keyboard cable disconncted trap sent \n",
     "Keyboard cable disconncted trap could not be sent \n"},
    {TRAP_SM2_MOUSE_CABLE, "mouse cable disconncted trap sent \n", "mouse cable disconncted trap could not be sent \n"},
    {TRAP_SM2_EXT_POWER_CABLE, "external power cable disconnected trap sent \n",
     "external power cable disconnected trap could not be sent \n"},
};

// The changes that raise a trap, in the order they are tested after the
// bad-login bit: the item changed and now holds `value` (any value but 0
// when `value` is 0), and the trap's variable (-1: none).
struct change_trap {
    int item;
    int value;
    int trap;
    int variable;
};
constexpr change_trap change_traps[] = {
    {CT_BATTERY_STATUS, 3, TRAP_SM2_BATTERY_FAILED, -1},
    {CT_SELF_TEST_ERRORS, 0, TRAP_SM2_SELF_TEST, CT_SELF_TEST_ERRORS},
    {CT_INTERFACE_STATUS, IFACE_NO_ANSWER, TRAP_SM2_FW_NOT_RESPONDING, -1},
    {CT_BATTERY_STATUS, 4, TRAP_SM2_BATTERY_DISCONNECTED, -1},
    {CT_EXT_POWER_CABLE, 3, TRAP_SM2_EXT_POWER_CABLE, -1},
    {CT_KEYBOARD_CABLE, 3, TRAP_SM2_KEYBOARD_CABLE, -1},
    {CT_MOUSE_CABLE, 3, TRAP_SM2_MOUSE_CABLE, -1},
};

}  // namespace

int send_board_trap(int id, mib_obj *ctlr, int item) {
    for (const board_trap &t : board_traps) {
        if (t.trap.id != id) continue;
        set_trap_state(0);
        const int items[] = {item};
        const int r = item >= 0 ? send_trap(ctlr, items, 1, t.trap.text, id)
                                : send_trap(nullptr, nullptr, 0, t.trap.text, id);
        log_tagged(stderr, "%s", r == 0 ? t.sent : t.not_sent);
        return r;
    }
    return -1;
}

int check_thresh_bit() {
    uint8_t status[RQB_STATUS_LEN[1]];
    const int r = ctlr_query_status(status);
    if (r == RQB_FAILED) {
        log_tagged(stderr, "check_thresh_bit:RQB_SENDPKT ioctl failed\n");
        return 0;
    }
    if (r == RQB_ERROR_REPLY) {
        log_tagged(stderr, "check_thresh_bit :Error Respone Packet received\n");
        return RQB_ERROR_REPLY;
    }
    const uint16_t word = le16(status + offsetof(rqb_status_pkt, status_word));
    bool &bad_login_reported = crqb().ctlr.bad_login_reported;
    if (!(word & RQB_ST_BAD_LOGINS)) {
        bad_login_reported = false;
        return 0;
    }
    switch (set_alder_sts(uint16_t(word & ~RQB_ST_BAD_LOGINS))) {
    case RQB_DONE: return 1;
    case RQB_ERROR_REPLY:
        log_tagged(stderr, "check_thresh_bit(): the board refused to clear the bad login bit\n");
        return bad_login_reported ? 0 : 1;
    default:
        log_tagged(stderr, "check_thresh_bit(): set_alder_sts() failed\n");
        return 0;
    }
}

void check_ctlr_traps(mib_obj *ctlr, const uint8_t *prev, const uint8_t *cur) {
    if (check_thresh_bit() == 1) {
        send_board_trap(TRAP_SM2_BAD_LOGIN, ctlr, CT_BAD_LOGIN_THRESH);
        crqb().ctlr.bad_login_reported = true;
    }
    for (const change_trap &c : change_traps) {
        const int now = ctlr_item_at(ctlr, cur, c.item);
        if (now == ctlr_item_at(ctlr, prev, c.item)) continue;
        if (c.value ? now == c.value : now != 0) send_board_trap(c.trap, ctlr, c.variable);
    }
}
