/*
 * Builds the requests for controller and enclosure commands and sends them down one descriptor.
 * The two public pass-through calls receive into a zeroed buffer of their own and copy it out only
 * on success, which is what protects the caller's bytes. The record of reported failures lives in
 * the process state, so a reset lets them be logged again.
 */
#include "agents/fibre/transport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agents/fibre/state.h"
#include "common/log.h"
#include "platform/fcacall.h"

namespace {

constexpr size_t ERROR_TABLE_SIZE = 255;

// Every request carries adapter 0 and node 0: the controller is addressed
// by the descriptor of its own disk node.
int lumo_ioctl(int fd, const fca_passthrough_req &req, void *data) { return fca_passthrough(fd, 0, 0, req, data); }

fca_passthrough_req controller_request(uint8_t code, uint8_t unit, const uint8_t param[4], int16_t drive,
                                       uint32_t length) {
    fca_passthrough_req r;
    r.cdb[FCA_CDB_MARK] = FCA_REQUEST_MARK;
    r.cdb[FCA_CDB_UNIT] = unit;
    std::memcpy(r.cdb + FCA_CDB_PARAM2, param, 4);
    r.cdb[FCA_CDB_COMMAND] = code;
    // The length travels twice, whole in its own field and split here: 0x0204 gives 0x02 and 0x04.
    r.cdb[FCA_CDB_LEN_HIGH] = uint8_t(length >> 8);
    r.cdb[FCA_CDB_LEN_LOW] = uint8_t(length);
    r.target = uint16_t(drive);
    r.length = length;
    return r;
}

// 0 when `unit` is configured; a failure after its message otherwise.
int check_unit(int fd, uint8_t unit) {
    std::vector<uint8_t> status(FCA_LOGDRV_STATUS_LEN, 0);
    if (bmic_dispatch(fd, unit, status.data(), FCA_LOGDRV_STATUS_LEN) < 0) {
        log_printf(stderr, "ioctl: Can't identify logical status");
        return -1;
    }
    if (status[0] == FCA_LOGDRV_NOT_CONFIGURED) {
        log_printf(stderr, "ioctl: No Logical Drives configured\n");
        return FCA_UNIT_NOT_CONFIGURED;
    }
    return 0;
}

}  // namespace

int fca_error_seen(uint8_t command, int fd, uint8_t lc, uint8_t node) {
    // Command 0x50 on descriptor 7 with zeros for the rest gives 0x50070000. Only the descriptor's
    // low byte takes part.
    const uint32_t key = uint32_t(command) << 24 | uint32_t(fd & 0xFF) << 16 | uint32_t(lc) << 8 | node;
    std::vector<uint32_t> &error_table = fca().transport.error_table;
    if (std::find(error_table.begin(), error_table.end(), key) != error_table.end()) return 0;
    if (error_table.size() < ERROR_TABLE_SIZE) error_table.push_back(key);
    return 1;
}

int bmic_dispatch(int fd, uint8_t unit, void *reply, uint32_t length) {
    const uint8_t none[4] = {};
    // The inner cast extends the sign: unit 2 stays 2, while unit 0x80 becomes -128 and reaches
    // the target field as 0xFF80.
    const fca_passthrough_req r = controller_request(FCA_CMD_SENSE_LOGDRV, unit, none, int16_t(int8_t(unit)), length);
    return lumo_ioctl(fd, r, reply);
}

int FcaPassthrough(const fca_handle *h, const fca_cmd_block &blk, void *reply) {
    if (!h) return -1;
    // The check goes through bmic_dispatch and not back through this function, so it cannot
    // recurse, and its failures are logged each time without entering the error table.
    if (blk.code == FCA_CMD_SENSE_CONFIG)
        if (const int rc = check_unit(h->fd, blk.unit); rc != 0) return rc;
    std::vector<uint8_t> data(blk.length, 0);
    const fca_passthrough_req r = controller_request(blk.code, blk.unit, blk.param, blk.drive, blk.length);
    const int rc = lumo_ioctl(h->fd, r, data.data());
    if (rc >= 0) {
        std::memcpy(reply, data.data(), blk.length);
        return 0;
    }
    if (fca_error_seen(blk.code, h->fd, 0, 0))
        log_printf(stderr, "FcaPassthrough: lumo_ioctl error: cmd = x%x fd=%d lc =%d node=%d\n", blk.code, h->fd, 0, 0);
    return rc;
}

int FcaScsiPassthrough(const fca_handle *h, const fca_scsi_block &blk, uint32_t length, void *reply) {
    if (!h) return -1;
    fca_passthrough_req r;
    std::memcpy(r.cdb, blk.cdb, sizeof r.cdb);
    r.bus = blk.bus;
    r.target = FCA_ENCLOSURE_TARGET;
    r.length = length;
    std::vector<uint8_t> data(length, 0);
    const int rc = lumo_ioctl(h->fd, r, data.data());
    if (rc < 0) {
        // One flag covers all descriptors and enclosure commands; later failures show only in the
        // returned result.
        bool &reported = fca().transport.scsi_error_reported;
        if (!reported) log_printf(stderr, "FcaScsiPassthrough: lumo_ioctl call error\n");
        reported = true;
        return rc;
    }
    std::memcpy(reply, data.data(), length);
    return 0;
}
