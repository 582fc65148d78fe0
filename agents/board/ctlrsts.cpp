/*
 * Exchanges status and other query packets with the board, and changes its status word.
 * board_query builds a bare command packet and checks the length of the answer; ctlr_query_status
 * uses it with the sizes of the board's class. set_alder_sts queries the status again and turns
 * that answer into the request it sends. The board class and device handle come from the shared
 * crqb() state.
 */
#include "agents/board/ctlrsts.h"

#include <cstdio>
#include <cstring>

#include "agents/board/comfunc.h"
#include "agents/board/state.h"
#include "common/log.h"
#include "le_bytes.h"
#include "rqb.h"

namespace {

// The status fields read by the agent end here, by board class.
constexpr uint16_t STATUS_NEED[2] = {offsetof(rqb_status_pkt, battery) + 2, offsetof(rqb_status_pkt, model) + 1};

}  // namespace

int board_query(uint16_t command, uint8_t *response, uint16_t len, uint16_t need) {
    uint8_t query[RQB_QUERY_LEN] = {};
    put_le16(query, RQB_QUERY_LEN);
    put_le16(query + 4, command);
    std::memset(response, 0, len);
    const int r = rqb_sendpkt(crqb().node.get(), RQB_SENDPKT, {query, sizeof query, response, len});
    // Only an answered query is checked, against the length the board wrote at the start of the
    // response.
    if (r == RQB_DONE && le16(response) < need) {
        log_tagged(stderr, "response to command %u holds %u bytes, %u expected\n", command,
                   le16(response), need);
        return RQB_ERROR_REPLY;
    }
    return r;
}

int ctlr_query_status(uint8_t *status) {
    const int cls = crqb().rqb_class ? 1 : 0;
    // The whole class 1 size is cleared, so after a class 0 query the bytes beyond its shorter
    // response read as zero.
    std::memset(status, 0, RQB_STATUS_LEN[1]);
    return board_query(RQB_CMD_STATUS, status, RQB_STATUS_LEN[cls], STATUS_NEED[cls]);
}

int set_alder_sts(uint16_t word) {
    const int cls = crqb().rqb_class ? 1 : 0;
    uint8_t status[RQB_STATUS_LEN[1]];
    const char *failed = "sm2_cntrl_set():RQB_SENDPKT ioctl failed\n";
    const char *error = "RQB_SENDPKT Error Respone Packet received\n";
    int r = ctlr_query_status(status);
    if (r == RQB_DONE) {
        uint8_t request[RQB_STATUS_LEN[1]];
        rqb_set_status_request(status, cls, 0, request);
        // The caller's word must go in after the request is built, because the one derived from
        // the fresh status would otherwise be sent.
        put_le16(request + offsetof(rqb_status_pkt, status_word), word);
        uint8_t reply[sizeof(rqb_pkt_hdr)] = {};
        r = rqb_sendpkt(crqb().node.get(), RQB_SENDPKT, {request, RQB_STATUS_LEN[cls], reply, sizeof reply});
    }
    if (r == RQB_FAILED) log_tagged(stderr, "%s", failed);
    if (r == RQB_ERROR_REPLY) log_tagged(stderr, "%s", error);
    return r;
}
