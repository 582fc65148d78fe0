// The arx array driver's nodes "/dev/arx/c%dd0". Scenario section "arx":
// "version" (the driver's version word; absent: the call fails) and
// "controllers", the controllers by number (keys in arx_ctlr.cpp). Decodes
// the pass-through record (its data area inline) and answers from the
// controller model; the PCI-location and version calls likewise.
#include <cerrno>
#include <cstring>

#include "arxdrv.h"
#include "le_bytes.h"
#include "platform/sim/sim.h"

namespace vlxsim {

int arx_ioctl(sim_node &node, unsigned long request, unsigned long arg) {
    auto *rec = reinterpret_cast<uint8_t *>(arg);
    if (!rec) return fail(EFAULT);
    switch (request) {
    case ARX_GET_PCI_INFO:
        note_request(node.path, {{"request", request}});
        return ctlr_pci_location(node, rec);
    case ARX_DRIVER_VERSION:
        note_request(node.path, {{"request", request}});
        return ctlr_version("arx", rec);
    case ARX_PASSTHROUGH: break;
    default: return fail(ENOTTY);
    }
    // The record's size is not passed: the command code gives its reply length.
    const uint8_t code = rec[0];
    const uint16_t len = cmd_reply_length(code);
    ctlr_command cmd{code, uint8_t(rec[2] & ~ARX_UNIT_FLAG), le32(rec + 4), len};
    bool zero = rec[1] == 0 && rec[3] == 0 && (rec[2] & ARX_UNIT_FLAG);
    for (size_t i = 8; i < ARX_PASS_DATA; ++i) zero = zero && rec[i] == 0;
    note_request(node.path, {{"request", request}, {"command", code}, {"unit", cmd.unit}, {"block", cmd.block},
                             {"unit_flag", (rec[2] & ARX_UNIT_FLAG) != 0}, {"reserved_zero", zero}});
    journal({{"kind", "array_command"}, {"node", node.path}, {"command", code}, {"unit", cmd.unit},
             {"block", cmd.block}});
    if (len == 0) return fail(EINVAL);
    return ctlr_answer(node, cmd, rec + ARX_PASS_DATA);
}

}  // namespace vlxsim
