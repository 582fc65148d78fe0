/*
 * Wraps the calls to the board's driver in retries, recovery and a check of the answer.
 * rqb_sendpkt makes the call; when it fails without an accepted answer, set_smif(1) tries to
 * recover the interface and reset_crqb is the fallback. set_smif also stores the board class in
 * the shared crqb() state, so a recovery in the middle of a poll reads the class afresh. Callers
 * that pick a packet layout by class need set_smif to have run before them.
 */
#include "agents/board/comfunc.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "agents/board/state.h"
#include "common/log.h"
#include "le_bytes.h"
#include "platform/platform.h"
#include "rqb.h"

namespace {

// The first call counts, so at most four repeats follow it, without a pause.
constexpr int MAX_CALLS = 5;

// The header of a response buffer, zeros where the buffer is shorter.
rqb_pkt_hdr response_header(const rqb_buffers &b) {
    uint8_t raw[sizeof(rqb_pkt_hdr)] = {};
    // A missing or short response reads as status 0, not as stray stack bytes.
    if (b.response) std::memcpy(raw, b.response, b.response_len < sizeof raw ? b.response_len : sizeof raw);
    rqb_pkt_hdr h;
    h.length = le16(raw);
    h.seq = le16(raw + 2);
    h.command = le16(raw + 4);
    h.reserved = le16(raw + 6);
    h.status = le32(raw + 8);
    return h;
}

// The NIC statistics command answered with status 62 counts as accepted.
bool accepted_nic_reply(const rqb_pkt_hdr &h) { return h.command == (RQB_CMD_NIC_STATS | RQB_RESPONSE_BIT) && h.status == RQB_NIC_STATS_ACCEPTED; }

// The call, made again while it fails, at most MAX_CALLS times; with
// `busy_only` only while the driver reports EBUSY.
int call_with_retries(int fd, unsigned long code, const rqb_buffers &b, bool busy_only) {
    int rc = -1;
    for (int n = 0; n < MAX_CALLS; ++n) {
        rc = rqb_call(fd, code, b);
        // errno is read straight after the failed call, before another library call can change it.
        if (rc >= 0 || (busy_only && errno != EBUSY)) break;
    }
    return rc;
}

}  // namespace

void board_debug(const char *fmt, ...) {
    if (!crqb().debug) return;
    va_list ap;
    va_start(ap, fmt);
    log_vtagged(stderr, fmt, ap);
    va_end(ap);
}

int rqb_sendpkt(int fd, unsigned long code, const rqb_buffers &arg) {
    if (call_with_retries(fd, code, arg, true) < 0) {
        if (accepted_nic_reply(response_header(arg))) return RQB_DONE;
        int recovered = set_smif(1);
        // Only RQB_FAILED leads to the reset; RQB_NO_CLASS from set_smif does not.
        if (recovered == RQB_FAILED) recovered = reset_crqb();
        return recovered == RQB_FAILED ? RQB_FAILED : RQB_ERROR_REPLY;
    }
    // Other codes return data without a packet header, so their bytes must not be read as a
    // command and status.
    if (code != RQB_SENDPKT) return RQB_DONE;
    const rqb_pkt_hdr h = response_header(arg);
    if ((h.command != RQB_ERROR_RESPONSE && h.status == 0) || accepted_nic_reply(h)) return RQB_DONE;
    log_tagged(stderr, "RQB Error Response/error code received\n");
    return RQB_ERROR_REPLY;
}

int set_smif(int mode) {
    uint8_t words[sizeof(rqb_smif_words)] = {};
    if (call_with_retries(crqb().node.get(), RQB_GETSMIF, {nullptr, 0, words, sizeof words}, false) < 0) {
        log_tagged(stderr, "RQB_GETSMIF ioctl failed \n");
        return RQB_FAILED;
    }
    const uint32_t capability = le32(words + offsetof(rqb_smif_words, capability));
    // Class 1 wins when both capability bits are set.
    if (capability & RQB_CAP_CLASS1) {
        crqb().rqb_class = 1;
    } else if (capability & RQB_CAP_CLASS0) {
        crqb().rqb_class = 0;
    } else {
        log_tagged(stderr, "set_smif : invalid f/w version\n");
        return RQB_NO_CLASS;
    }
    // The new bits are added to the control word just read, so the bits already set stay set.
    uint32_t control = le32(words + offsetof(rqb_smif_words, control));
    if (mode == 0) control |= RQB_SMIF_BIT | RQB_SNMP_BIT;
    else if (mode == 1) control |= RQB_RECOVER_BIT;
    else return RQB_DONE;
    uint8_t request[4];
    put_le32(request, control);
    if (call_with_retries(crqb().node.get(), RQB_SETSMIF, {request, sizeof request, words, sizeof words}, false) < 0) {
        log_tagged(stderr, "RQB_SETSMIF ioctl failed\n");
        return RQB_FAILED;
    }
    return RQB_DONE;
}

int reset_crqb() {
    const int rc = plat_ioctl(crqb().node.get(), RQB_RESET, 0);
    board_debug("Reset CRQB ioctl issued \n");
    return rc >= 0 ? RQB_DONE : RQB_FAILED;
}
