/*
 * Sends one controller command through either of two drivers, chosen by arx_command(). The arx
 * path wraps header and data in one record, while the nqdev path builds a command block and hands
 * over the caller's buffer directly. Only the nqdev path looks into replies, reporting certain
 * zero fields as errors.
 */
#include "agents/array/transport.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "le_bytes.h"
#include "platform/arxcall.h"

namespace {

// The buffer is copied in as well as out, so len bytes must be readable; on a nonzero result it is
// left unchanged.
int arx_driver_command(int fd, uint8_t code, void *buf, uint16_t len, uint8_t unit, uint32_t block) {
    std::vector<uint8_t> rec(arx_pass_size(len), 0);
    auto *head = reinterpret_cast<arx_pass_head *>(rec.data());
    head->command = code;
    head->unit = unit | ARX_UNIT_FLAG;
    put_le32(head->block, block);
    std::memcpy(rec.data() + ARX_PASS_DATA, buf, len);
    int rc = arx_passthrough(fd, rec.data());
    if (rc == 0) std::memcpy(buf, rec.data() + ARX_PASS_DATA, len);
    return rc;
}

nqdev_cdb make_cdb(uint8_t code, uint16_t len, uint8_t unit, uint32_t block) {
    nqdev_cdb c{};
    c.op = code == CMD_PERF_START || code == CMD_PERF_STOP ? NQDEV_OP_PERF : NQDEV_OP_READ;
    if (cmd_has_unit(code)) c.unit = unit;
    if (cmd_has_block(code)) {
        c.block[0] = uint8_t(block >> 24);
        c.block[1] = uint8_t(block >> 16);
        c.block[2] = uint8_t(block >> 8);
        c.block[3] = uint8_t(block);
    }
    c.command = code;
    // High byte first, unlike the little-endian block number of the arx record: a length of 512
    // becomes 2, 0.
    c.length[0] = uint8_t(len >> 8);
    c.length[1] = uint8_t(len);
    return c;
}

int nqdev_driver_command(int fd, uint8_t code, void *buf, uint16_t len, uint8_t unit, uint32_t block) {
    int rc = nqdev_passthrough(fd, make_cdb(code, len, unit, block), buf, len);
    const auto *b = static_cast<const uint8_t *>(buf);
    switch (code) {
    case CMD_ID_PDRIVE:
        // A completed call still fails when this field is zero; the length test skips that check
        // for short replies.
        return rc < 0 || (len >= 4 && le16(b + IDP_FIELD) == 0) ? -1 : 0;
    case CMD_LDRIVE_STATUS:
        if (rc < 0) {
            log_printf(stderr, "status = %d\n", rc);
            return rc;
        }
        return 0;
    case CMD_ID_LDRIVE:
        if (rc < 0) {
            log_printf(stderr, "status = %d\n", rc);
            return rc;
        }
        // 99 is positive, so a test for negative results alone would miss it.
        return len >= 2 && le16(b + IDL_BLOCK_SIZE) == 0 ? 99 : 0;
    case CMD_ID_CTLR: case CMD_SENSE_SUBSYS: case CMD_SENSE_RED_CNTL_PARM:
    case CMD_POSTED_WRITE_STATUS: case CMD_SENSE_BUS_PARAM:
        // Positive results pass through here, whereas the default case turns them into 0.
        return rc;
    default:
        return rc < 0 ? -1 : 0;
    }
}

}  // namespace

int arx_command(int fd, arx_driver drv, uint8_t code, void *buf, uint16_t len, uint8_t unit, uint32_t block) {
    if (drv == DRV_ARX) return arx_driver_command(fd, code, buf, len, unit, block);
    return nqdev_driver_command(fd, code, buf, len, unit, block);
}
