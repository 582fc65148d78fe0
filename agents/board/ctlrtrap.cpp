/*
 * Turns changes in the controller's state into traps, once per poll. check_ctlr_traps first
 * handles the bad-login bit, which is read live from the board and cleared there, then compares
 * the previous and current item images against a table of rules. Whatever fires goes through
 * send_board_trap, which finds the text and log lines by trap id. The bad_login_reported flag in
 * crqb() links one poll to the next.
 */
#include "agents/board/ctlrtrap.h"

#include <cstdio>
#include <span>

#include "agents/board/comfunc.h"
#include "agents/board/ctlr.h"
#include "agents/board/ctlrsts.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/traprules.h"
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

// The changes of a controller item that raise a trap, in the order they are
// tested after the bad-login bit (several may fire in one poll): the rule
// (the value the item became; ANY_CHANGE: any value but 0, a count of
// errors), the item, and whether the trap carries the item as its variable.
struct change_trap : status_rule {
    ctlr_k::number item;
    bool carries_item;
};
// The battery item has two rules, for 3 and for 4, so moving from failed to disconnected raises a
// second trap. Entries are tested top to bottom, which fixes the order of traps within a poll.
constexpr change_trap change_traps[] = {
    {{3, TRAP_SM2_BATTERY_FAILED}, "vrnSm2CntlrBatteryStatus", false},
    {{ANY_CHANGE, TRAP_SM2_SELF_TEST}, "vrnSm2CntlrSelfTestErrors", true},
    {{IFACE_NO_ANSWER, TRAP_SM2_FW_NOT_RESPONDING}, "vrnSm2CntlrInterfaceStatus", false},
    {{4, TRAP_SM2_BATTERY_DISCONNECTED}, "vrnSm2CntlrBatteryStatus", false},
    {{3, TRAP_SM2_EXT_POWER_CABLE}, "vrnSm2CntlrExternalPowerCableStatus", false},
    {{3, TRAP_SM2_KEYBOARD_CABLE}, "vrnSm2CntlrKeyboardCableStatus", false},
    {{3, TRAP_SM2_MOUSE_CABLE}, "vrnSm2CntlrMouseCableStatus", false},
};

}  // namespace

// An id that is not in board_traps gives -1 with nothing sent or logged. A negative `item` sends
// the trap without an object or variables, even if `ctlr` is given.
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

// The answer depends on two things: whether the bit is set in a fresh status word, and how the
// board takes the request to clear it.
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
        // Seeing the bit clear ends the episode, so the next bad login is reported even if the
        // board refuses the clear again.
        bad_login_reported = false;
        return 0;
    }
    // The other status bits are sent back as just read. Once the clear is accepted the trap is due
    // whatever the flag says, since a bit seen set later is a new event.
    switch (set_alder_sts(uint16_t(word & ~RQB_ST_BAD_LOGINS))) {
    case RQB_DONE: return 1;
    case RQB_ERROR_REPLY:
        log_tagged(stderr, "check_thresh_bit(): the board refused to clear the bad login bit\n");
        // The first refusal gives 1 and check_ctlr_traps then raises the flag, so the following
        // refusals give 0 while the bit stays set.
        return bad_login_reported ? 0 : 1;
    default:
        // Without an answer no trap is raised now. If the bit is still set at the next poll, it is
        // handled again then.
        log_tagged(stderr, "check_thresh_bit(): set_alder_sts() failed\n");
        return 0;
    }
}

void check_ctlr_traps(mib_obj *ctlr, const uint8_t *prev, const uint8_t *cur) {
    if (check_thresh_bit() == 1) {
        send_board_trap(TRAP_SM2_BAD_LOGIN, ctlr, ctlr_k::number("vrnSm2CntlrBadLoginAttemptsThresh").index);
        // Raised here and not in check_thresh_bit, so that function must be followed by this step
        // for the trap to be limited to one. It is raised whatever send_board_trap returned.
        crqb().ctlr.bad_login_reported = true;
    }
    for (const change_trap &c : change_traps) {
        const int now = ctlr_item_at(cur, c.item);
        // A span of one rule tests each entry by itself; passing the whole table would yield a
        // single result, and several entries may need to fire in the same poll.
        const change_trap *fired = rule_fired(std::span(&c, 1), ctlr_item_at(prev, c.item), now);
        // Errors going from 0 to 5 raise the self-test trap, but a return from 5 to 0 is a
        // recovery and does not.
        if (fired && (fired->value != ANY_CHANGE || now != 0))
            send_board_trap(c.trap, ctlr, c.carries_item ? c.item.index : -1);
    }
}
