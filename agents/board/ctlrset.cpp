// Sets of the controller's settable items: new status bits or a new system
// id on the board. A set that the board refuses or does not answer is
// refused and leaves the item as it was.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "agents/board/comfunc.h"
#include "agents/board/ctlr.h"
#include "agents/board/ctlrsts.h"
#include "agents/board/state.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "rqb.h"

namespace {

constexpr ctlr_k::number BATTERY_ENABLED = "vrnSm2CntlrBatteryEnabled";
constexpr ctlr_k::number ALERT_STATUS = "vrnSm2CntlrAlertStatus";
constexpr ctlr_k::number PENDING_ALERTS = "vrnSm2CntlrPendingAlerts";
constexpr ctlr_k::text SYSTEM_ID = "vrnSm2CntlrSystemId";

// A status-bit set: the item and the kind of value asked for (2 or 3), the
// bit it sets or clears, what the item then reads, and the tagged log line
// of a failed send.
struct bit_set {
    ctlr_k::number item;
    int kind;
    uint16_t bit;
    bool set;
    int value_after;
    const char *failed;
};
// Each pair of item and kind occurs once, so sm2_cntrl_set can stop at the first match. The
// pending-alerts row stores 4 once its bit is raised, while ctlr_decode_status writes 3 for that
// same raised bit, so 4 lasts only until the next decode.
constexpr bit_set bit_sets[] = {
    {BATTERY_ENABLED, 3, RQB_ST_BATTERY_ENABLED, false, 3,
     "unable to serve the set request for CTLR_BATTERY_ENABLED \n"},
    {BATTERY_ENABLED, 2, RQB_ST_BATTERY_ENABLED, true, 2,
     "unable to serve the set request for CTLR_BATTERY_ENABLED\n"},
    {ALERT_STATUS, 3, RQB_ST_ALERTS_ENABLED, false, 3,
     "unable to serve the set request for CTLR_ALERT_RSTATU\n"},
    {ALERT_STATUS, 2, RQB_ST_ALERTS_ENABLED, true, 2,
     "unable to serve the set request for CTLR_ALERT_STATUS\n"},
    {PENDING_ALERTS, 2, RQB_ST_ALERTS_PENDING, true, 4,
     "unable to serve the set request for vrnSm2Cntlr Group\n"},
};

constexpr const char *QUERY_FAILED = "sm2_cntrl_set():RQB_SENDPKT ioctl failed\n";

// Writes the system id `id` (`len` bytes, at most 10 sent, NUL-padded) into
// the board's server information.
int write_system_id(mib_obj *ctlr, const char *id, size_t len) {
    const int cls = crqb().rqb_class ? 1 : 0;
    // Sized by the class 1 entry but used with the length of the actual class, so entry 1 of
    // RQB_SERVER_INFO_LEN must never be the smaller one.
    uint8_t info[RQB_SERVER_INFO_LEN[1]];
    int r = board_query(RQB_CMD_SERVER_INFO, info, RQB_SERVER_INFO_LEN[cls], RQB_SYSTEM_ID_OFFSET + RQB_SYSTEM_ID_LEN);
    if (r == RQB_FAILED) log_tagged(stderr, "%s", QUERY_FAILED);
    if (r != RQB_DONE) return r;
    // The response becomes the request: its length and command fields are overwritten, and the
    // rest of the header stays as received.
    put_le16(info, RQB_SERVER_INFO_LEN[cls]);
    put_le16(info + 4, RQB_CMD_WRITE_SERVER_INFO);
    // Cleared first so that a shorter id leaves no tail of the old one: "123" goes out as three
    // digits followed by NULs.
    std::memset(info + RQB_SYSTEM_ID_OFFSET, 0, RQB_SYSTEM_ID_LEN);
    std::memcpy(info + RQB_SYSTEM_ID_OFFSET, id, len < RQB_SYSTEM_ID_LEN ? len : RQB_SYSTEM_ID_LEN);
    uint8_t reply[sizeof(rqb_pkt_hdr)] = {};
    r = rqb_sendpkt(crqb().node.get(), RQB_SENDPKT, {info, RQB_SERVER_INFO_LEN[cls], reply, sizeof reply});
    if (r == RQB_FAILED) log_tagged(stderr, "%s", QUERY_FAILED);
    if (r == RQB_ERROR_REPLY) log_tagged(stderr, "startup():Error Respone Packet received\n");
    if (r == RQB_DONE) ctlr_store_system_id(ctlr, info + RQB_SYSTEM_ID_OFFSET);
    return r;
}

}  // namespace

// The status query comes first even for the system id, whose write does not use the status: a
// board that fails it gets no write at all. `text` and `len` matter only for the system id, `kind`
// only for the status bits.
static int sm2_cntrl_set(mib_obj *ctlr, int item, int kind, const char *text, size_t len) {
    uint8_t status[RQB_STATUS_LEN[1]];
    const int r = ctlr_query_status(status);
    if (r == RQB_FAILED) log_tagged(stderr, "%s", QUERY_FAILED);
    if (r != RQB_DONE) return r;
    if (item == SYSTEM_ID.index) return write_system_id(ctlr, text, len);
    const uint16_t w = le16(status + offsetof(rqb_status_pkt, status_word));
    for (const bit_set &b : bit_sets) {
        if (b.item.index != item || b.kind != kind) continue;
        // Only one bit differs from the word just read. With w 0x0015 and a bit of 0x0004,
        // clearing sends 0x0011 and setting sends 0x0015 again. The casts narrow the int that the
        // bit operators produce.
        const int sent = set_alder_sts(b.set ? uint16_t(w | b.bit) : uint16_t(w & ~b.bit));
        if (sent == RQB_FAILED) log_tagged(stderr, "%s", b.failed);
        if (sent == RQB_ERROR_REPLY) log_tagged(stderr, "the board refused the set of %s\n",
                                                obj_items(ctlr)[item].name);
        if (sent == RQB_DONE) kit_object<ctlr_k>(ctlr).set(b.item, b.value_after);
        return sent;
    }
    // Reached when no row of bit_sets has this item and kind.
    return RQB_FAILED;
}

// Phase 1 only says whether the item can be set and does not look at the value; any other phase
// checks the value and talks to the board. All refusals, whatever their cause, come back as -1.
int ctlr_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len) {
    const int n = item->item_index;
    if (phase == 1) {
        const bool settable = n == BATTERY_ENABLED.index || n == ALERT_STATUS.index || n == PENDING_ALERTS.index ||
                              n == SYSTEM_ID.index;
        return settable ? 0 : -1;
    }
    int32_t v = 0;
    // At most four bytes are taken into a zeroed integer, so a shorter value keeps its missing
    // bytes at 0 and a length of 0 or less reads as 0.
    std::memcpy(&v, value, len < 4 ? (len > 0 ? size_t(len) : 0) : 4);
    const int current = obj_get_int(obj, n);
    int kind = 0;
    switch (n) {
    case BATTERY_ENABLED.index:
    case ALERT_STATUS.index:
        board_debug(n == BATTERY_ENABLED.index ? "vrnSm2ctlrBatteryEnabled set routine is called\n"
                                            : "vrnSm2ctlrAlertStatus set routine is called\n");
        // Only a real change between 2 and 3 is accepted: asking for 2 when the item already reads
        // 2 is refused without a board request. A model 4 board, whose battery item reads 4, is
        // refused for both values.
        if (current == 2 && v == 3) kind = 3;
        else if (current == 3 && v == 2) kind = 2;
        else return -1;
        break;
    case PENDING_ALERTS.index:
        board_debug("vrnSm2ctlrPendingAlerts set routine is called\n");
        if (v != 4) return -1;
        kind = 2;
        break;
    case SYSTEM_ID.index: {
        board_debug("vrnSm2ctlrSystemId set routine is called\n");
        // The value need not end in a NUL: only its `len` bytes are read.
        const char *text = static_cast<const char *>(value);
        const size_t size = len > 0 ? strnlen(text, size_t(len)) : 0;
        // Bytes past RQB_SYSTEM_ID_LEN are not checked because write_system_id does not send them.
        // An empty value passes the loop and clears the id on the board. The cast keeps negative
        // char values out of isdigit, which is undefined for them.
        for (size_t i = 0; i < size && i < RQB_SYSTEM_ID_LEN; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
                log_tagged(stderr, "system Id setting is not valid \n");
                return -1;
            }
        }
        return sm2_cntrl_set(obj, n, 2, text, size) == RQB_DONE ? 0 : -1;
    }
    default: return -1;
    }
    return sm2_cntrl_set(obj, n, kind, nullptr, 0) == RQB_DONE ? 0 : -1;
}
