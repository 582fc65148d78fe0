// The board's clock: the packed time and the set-status request that
// carries it.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "agents/board/comfunc.h"
#include "agents/board/state.h"
#include "common/log.h"
#include "le_bytes.h"
#include "platform/platform.h"
#include "rqb.h"

namespace {

// Where the set-status request takes each status field from: the request
// packs fields that the status response keeps aligned. The request is the
// board's own format and carries three response bytes no further: the ROM
// revision's major number (17), the top byte of the last update time (33)
// and the model byte (69). The board takes only the status bits and the
// clock from a set-status request; the agent reads those three bytes from
// the status response itself (rqb_status_pkt).
struct copy_row {
    uint8_t to, from, len;
};
constexpr copy_row STATUS_FIELDS[] = {
    {12, offsetof(rqb_status_pkt, status_word), 2},
    {14, offsetof(rqb_status_pkt, reserved14), 2},
    {16, offsetof(rqb_status_pkt, rom_revision), 1},
    {17, offsetof(rqb_status_pkt, rom_date), 4},
    {21, offsetof(rqb_status_pkt, self_test), 4},
    {30, offsetof(rqb_status_pkt, last_update), 3},
    {33, offsetof(rqb_status_pkt, serial), 20},
    {54, offsetof(rqb_status_pkt, battery), 2},
    {56, offsetof(rqb_status_pkt, reserved56), 4},
};
constexpr copy_row CLASS1_STATUS_FIELDS[] = {
    {60, offsetof(rqb_status_pkt, reserved60), 4},
    {64, offsetof(rqb_status_pkt, self_test_mask), 4},
    {68, offsetof(rqb_status_pkt, model_valid), 1},
    {69, offsetof(rqb_status_pkt, reserved70), 30},
};
constexpr int BOARD_TIME_OFFSET = 26;

void copy_fields(const copy_row *rows, size_t n, const uint8_t *status, uint8_t *request) {
    for (size_t i = 0; i < n; ++i) std::memcpy(request + rows[i].to, status + rows[i].from, rows[i].len);
}

// The result `r` of one exchange, logged with its message when it failed.
int reported(int r, const char *failed, const char *error_reply) {
    if (r == RQB_FAILED) log_tagged(stderr, "%s", failed);
    if (r == RQB_ERROR_REPLY) log_tagged(stderr, "%s", error_reply);
    return r;
}

}  // namespace

uint32_t rqb_pack_time(const struct tm &t) {
    const uint32_t year = uint32_t(t.tm_year + 1900 - 1990) & 0x3F;
    return year << 26 | uint32_t(t.tm_mon + 1) << 22 | uint32_t(t.tm_mday) << 17 | uint32_t(t.tm_hour) << 12 |
           uint32_t(t.tm_min) << 6 | uint32_t(t.tm_sec);
}

void rqb_set_status_request(const uint8_t *status, int cls, uint32_t board_time, uint8_t *request) {
    const uint16_t len = RQB_STATUS_LEN[cls ? 1 : 0];
    std::memset(request, 0, len);
    put_le16(request, len);
    put_le16(request + 4, RQB_CMD_SET_STATUS);
    copy_fields(STATUS_FIELDS, std::size(STATUS_FIELDS), status, request);
    if (cls) copy_fields(CLASS1_STATUS_FIELDS, std::size(CLASS1_STATUS_FIELDS), status, request);
    put_le32(request + BOARD_TIME_OFFSET, board_time);
}

int set_smif_time() {
    const int cls = crqb().rqb_class ? 1 : 0;
    const uint16_t len = RQB_STATUS_LEN[cls];
    uint8_t query[RQB_QUERY_LEN] = {};
    put_le16(query, RQB_QUERY_LEN);
    put_le16(query + 4, RQB_CMD_STATUS);
    uint8_t status[RQB_STATUS_LEN[1]] = {};
    int r = reported(rqb_sendpkt(crqb().node.get(), RQB_SENDPKT, {query, sizeof query, status, len}),
                     "set_smif_time failed\n",
                     "set_smif_time :Error Respone Packet received\n");
    if (r != RQB_DONE) return r;
    const time_t now = plat_time();
    struct tm local{};
    localtime_r(&now, &local);
    uint8_t request[RQB_STATUS_LEN[1]];
    rqb_set_status_request(status, cls, rqb_pack_time(local), request);
    uint8_t reply[sizeof(rqb_pkt_hdr)] = {};
    return reported(rqb_sendpkt(crqb().node.get(), RQB_SENDPKT, {request, len, reply, sizeof reply}),
                    "set_smif_time() ioctl failed\n",
                    "set_smif_time : Error Respone Packet received\n");
}
