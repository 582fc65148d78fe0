// The nqdev array driver's nodes "/dev/nqdev/c%dd0". Scenario section
// "nqdev": "version" and "controllers", as for the arx driver (keys in
// arx_ctlr.cpp). Decodes the 84-byte pass-through record and its command
// descriptor, finds the reply buffer by its 32-bit address and answers from
// the controller model; the PCI-location and version calls likewise.
#include <cerrno>
#include <cstring>

#include "arxdrv.h"
#include "le_bytes.h"
#include "platform/lowmem.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {

int nqdev_ioctl(sim_node &node, unsigned long request, unsigned long arg) {
    auto *rec = reinterpret_cast<uint8_t *>(arg);
    if (!rec) return fail(EFAULT);
    switch (request) {
    case NQDEV_GET_PCI_INFO:
        note_request(node.path, {{"request", request}});
        return ctlr_pci_location(node, rec);
    case NQDEV_GET_DRIVER_VERSION:
        note_request(node.path, {{"request", request}});
        return ctlr_version("nqdev", rec);
    case NQDEV_PASSTHROUGH: break;
    default: return fail(ENOTTY);
    }
    const uint8_t *cdb = rec + offsetof(nqdev_pass_record, cdb);
    const uint16_t len = le16(rec + offsetof(nqdev_pass_record, buffer_len));
    const uint32_t addr = le32(rec + offsetof(nqdev_pass_record, buffer_addr));
    const uint32_t block = uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
    const uint16_t cdb_len = uint16_t(cdb[7] << 8 | cdb[8]);
    bool zero = true;
    for (size_t i = 0; i < 8; ++i) zero = zero && rec[i] == 0;
    for (size_t i = 9; i < 16; ++i) zero = zero && cdb[i] == 0;
    zero = zero && le16(rec + 10) == 0 && le16(rec + 78) == 0;
    note_request(node.path, {{"request", request}, {"cdb_length", rec[8]}, {"control", rec[9]}, {"op", cdb[0]},
                             {"unit", cdb[1]}, {"block", block}, {"command", cdb[6]}, {"length", cdb_len},
                             {"buffer_len", len}, {"reserved_zero", zero}});
    journal({{"kind", "array_command"}, {"node", node.path}, {"command", cdb[6]}, {"unit", cdb[1]},
             {"block", block}});
    auto *reply = static_cast<uint8_t *>(lowmem_resolve(addr, len));
    if (!reply) return fail(EFAULT);
    if (rec[8] != NQDEV_CDB_LENGTH || rec[9] != NQDEV_CONTROL || cdb_len != len) return fail(EINVAL);
    const uint8_t want_op = cdb[6] == CMD_PERF_START || cdb[6] == CMD_PERF_STOP ? NQDEV_OP_PERF : NQDEV_OP_READ;
    if (cdb[0] != want_op || len != cmd_reply_length(cdb[6])) return fail(EINVAL);
    return ctlr_answer(node, ctlr_command{cdb[6], cdb[1], block, len}, reply);
}

}  // namespace vlxsim
