/*
 * Runs one poll of the controller as a fixed sequence: copy the old values, query the board's
 * blocks, write the object, raise traps from the differences and update the overall condition.
 * What must last between polls, such as the first-poll flag and the last condition, is in
 * crqb().ctlr. The board class in crqb() selects commands, lengths and offsets, so it must be
 * known before a poll. The adapter's condition enters through the setters at the end and is
 * compared with the one last used.
 */
#include "agents/board/ctlr.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "agents/board/comfunc.h"
#include "agents/board/ctlrsts.h"
#include "agents/board/ctlrtrap.h"
#include "agents/board/misc.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "rqb.h"

namespace {

using ctlr_obj = kit_object<ctlr_k>;
constexpr ctlr_k::number INTERFACE_STATUS = "vrnSm2CntlrInterfaceStatus";
constexpr ctlr_k::number BATTERY_STATUS = "vrnSm2CntlrBatteryStatus";
constexpr ctlr_k::number SELF_TEST_ERRORS = "vrnSm2CntlrSelfTestErrors";

// Asks for the status once more and keeps only how the board answered; the bytes received are
// dropped.
int get_interface_status() {
    uint8_t status[RQB_STATUS_LEN[1]];
    switch (ctlr_query_status(status)) {
    case RQB_DONE: return IFACE_ANSWERED;
    case RQB_ERROR_REPLY: return IFACE_ERROR_REPLY;
    default: return IFACE_NO_ANSWER;
    }
}

// 1 decoded; 0 no answer, or the interface check found none; 2 error
// response. InterfaceStatus always shows how the board answered, so a board
// that stops answering is reported, not shown with its last values as
// healthy.
int get_alder_status(mib_obj *ctlr) {
    const ctlr_obj c(ctlr);
    uint8_t status[RQB_STATUS_LEN[1]];
    const int r = ctlr_query_status(status);
    if (r == RQB_FAILED) {
        log_tagged(stderr, "get_alder_status():RQB_SENDPKT ioctl failed\n");
        // Only this item changes on a failure, so the decoded values of the last good answer stay
        // in the object.
        c.set(INTERFACE_STATUS, IFACE_NO_ANSWER);
        return RQB_FAILED;
    }
    if (r == RQB_ERROR_REPLY) {
        log_tagged(stderr, "get_alder_status():RQB_SENDPKT error resp received \n");
        c.set(INTERFACE_STATUS, IFACE_ERROR_REPLY);
        return RQB_ERROR_REPLY;
    }
    ctlr_state &state = crqb().ctlr;
    ctlr_decode_status(ctlr, status, crqb().rqb_class ? 1 : 0, !state.fixed_taken, &state.model4);
    // Set after a decoded response only: if the first polls fail, the fixed values are still taken
    // from the first answer that arrives.
    state.fixed_taken = true;
    // This second exchange decides InterfaceStatus. An error response here still returns RQB_DONE,
    // since the first answer was decoded; silence returns RQB_FAILED although the new values are
    // already stored.
    const int iface = get_interface_status();
    c.set(INTERFACE_STATUS, iface);
    return iface == IFACE_NO_ANSWER ? RQB_FAILED : RQB_DONE;
}

int get_comm_parm(mib_obj *ctlr) {
    const int cls = crqb().rqb_class ? 1 : 0;
    // The buffer has the class 0 length, so the class 1 length must not exceed it.
    uint8_t parms[RQB_COMM_PARMS_LEN[0]];
    const int at = RQB_BAD_LOGIN_THRESH_OFFSET[cls];
    // The last argument is the end of the two-byte threshold, whose offset depends on the class.
    const int r = board_query(cls ? RQB_CMD_ROWAN_COMM_PARMS : RQB_CMD_COMM_PARMS, parms, RQB_COMM_PARMS_LEN[cls],
                              uint16_t(at + 2));
    if (r == RQB_FAILED) log_tagged(stderr, "get_comm_parm():RQB_SENDPKT ioctl failed\n");
    if (r == RQB_DONE) ctlr_obj(ctlr).set("vrnSm2CntlrBadLoginAttemptsThresh", le16(parms + at));
    return r;
}

int get_serv_info(mib_obj *ctlr) {
    const int cls = crqb().rqb_class ? 1 : 0;
    uint8_t info[RQB_SERVER_INFO_LEN[1]];
    const int r = board_query(RQB_CMD_SERVER_INFO, info, RQB_SERVER_INFO_LEN[cls],
                              RQB_SYSTEM_ID_OFFSET + RQB_SYSTEM_ID_LEN);
    if (r == RQB_FAILED) log_tagged(stderr, "get_serv_info():RQB_SENDPKT ioctl failed\n");
    // After an error response the old id stays, and upd_ctlr does not treat that as a failure.
    if (r == RQB_DONE) ctlr_store_system_id(ctlr, info + RQB_SYSTEM_ID_OFFSET);
    return r;
}

void update_mib_condition(mib_obj *ctlr) {
    ctlr_state &state = crqb().ctlr;
    const ctlr_obj o(ctlr);
    const int c = ctlr_condition(o.get(INTERFACE_STATUS), o.get(BATTERY_STATUS), o.get(SELF_TEST_ERRORS),
                                 state.nic_condition);
    // The first poll publishes even a condition equal to the initial last_condition. On an
    // unchanged result nic_condition_used is left as it was.
    if (!state.first_poll && c == state.last_condition) return;
    set_mib_condition(c);
    state.last_condition = c;
    state.nic_condition_used = state.nic_condition;
}

}  // namespace

int32_t ctlr_item_at(const uint8_t *data, ctlr_k::number item) { return int32_t(le32(data + item.offset)); }

void ctlr_store_system_id(mib_obj *ctlr, const uint8_t *id) {
    // A text item written as bytes: set_text would cut an id of ten
    // characters to nine.
    constexpr ctlr_k::text system_id = "vrnSm2CntlrSystemId";
    static_assert(system_id.size == RQB_SYSTEM_ID_LEN);
    obj_set_raw(ctlr, system_id.index, id, strnlen(reinterpret_cast<const char *>(id), RQB_SYSTEM_ID_LEN));
}

mib_obj *ctlr_init(const char *path) {
    // The callbacks are placed by item index, so the order of this list does not matter; the other
    // items keep a null callback.
    static constexpr ctlr_k::item settable[] = {"vrnSm2CntlrBatteryEnabled", "vrnSm2CntlrAlertStatus",
                                                "vrnSm2CntlrPendingAlerts", "vrnSm2CntlrColdReboot",
                                                "vrnSm2CntlrSystemId"};
    set_callback callbacks[ctlr_k::count] = {};
    for (const ctlr_k::item &it : settable) callbacks[it.index] = ctlr_set_action;
    return cat_create_obj(&obj_list, ctlr_k::kind, path, CTLR_DATA_SIZE, callbacks);
}

int upd_ctlr(mib_obj *ctlr) {
    // The first block without an answer ends the refresh, so later blocks are not queried and keep
    // their values. Error responses do not stop it.
    if (get_alder_status(ctlr) == RQB_FAILED) {
        log_tagged(stderr, "unable to update vrnSm2Cntrl Group\n");
        return 0;
    }
    if (get_comm_parm(ctlr) == RQB_FAILED) {
        log_tagged(stderr, "unable to update vrnSm2CntlrBadLoginAttemptsThresh\n");
        return 0;
    }
    if (get_serv_info(ctlr) == RQB_FAILED) {
        log_tagged(stderr, "unable to update vrnSm2CntlrSystemId\n");
        return 0;
    }
    return 1;
}

int do_ctlr() {
    board_debug("Updating Controller group variables \n");
    mib_obj *ctlr = crqb_find(ctlr_k::kind);
    if (!ctlr) ctlr = ctlr_init(crqb_obj_path("ctlr").c_str());
    if (!ctlr) return 0;
    ctlr_state &state = crqb().ctlr;

    const unsigned n = ctlr->data_size;
    std::unique_ptr<uint8_t[]> prev(new (std::nothrow) uint8_t[n]);
    // The copy must be taken before upd_ctlr overwrites the data in place.
    if (prev) std::memcpy(prev.get(), obj_data(ctlr), n);
    else log_tagged(stderr, "malloc failed for contoller group\n");
    // Without a copy, `before` is the live data itself: each comparison then finds no change, so
    // this poll detects no item changes but still refreshes and writes the object.
    const uint8_t *before = prev ? prev.get() : obj_data(ctlr);

    // A failed refresh does not end the poll: InterfaceStatus may have changed, and that change
    // must still reach the file, the traps and the condition.
    const int result = upd_ctlr(ctlr);
    // The traps name items of this object: the Peer Manager reads their
    // values from its file, so the file is written first.
    log_data(ctlr);
    // A new object starts with zeros, so comparing on the first poll would report changes that
    // never happened. Only self-test errors already present raise a trap.
    if (state.first_poll) {
        if (ctlr_obj(ctlr).get(SELF_TEST_ERRORS) != 0) send_board_trap(TRAP_SM2_SELF_TEST, ctlr, SELF_TEST_ERRORS.index);
    } else {
        check_ctlr_traps(ctlr, before, obj_data(ctlr));
    }
    auto changed = [&](ctlr_k::number item) { return ctlr_item_at(before, item) != ctlr_obj(ctlr).get(item); };
    // The adapter's condition is compared too, because it can alter the overall condition while
    // the controller's own items stay the same.
    if (state.first_poll || changed(BATTERY_STATUS) || changed(INTERFACE_STATUS) || changed(SELF_TEST_ERRORS) ||
        state.nic_condition != state.nic_condition_used)
        update_mib_condition(ctlr);
    // Cleared last, since update_mib_condition also reads the flag.
    state.first_poll = false;
    return result;
}

bool ctlr_model4() { return crqb().ctlr.model4; }
// Only stores the value; the overall condition follows at the next do_ctlr.
void ctlr_set_nic_condition(int condition) { crqb().ctlr.nic_condition = condition; }
int ctlr_nic_condition_used() { return crqb().ctlr.nic_condition_used; }
void ctlr_set_nic_condition_used(int condition) { crqb().ctlr.nic_condition_used = condition; }
