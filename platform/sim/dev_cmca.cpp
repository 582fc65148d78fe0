// The machine-check node. Scenario section "cmca": "status" (the reply
// block's bytes).
#include <cerrno>
#include <cstring>

#include "healthdrv.h"
#include "platform/sim/sim.h"

namespace vlxsim {

int cmca_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    if (request != MCA_GET_STATUS) return fail(ENOTTY);
    if (!arg) return fail(EFAULT);
    note_request("/dev/vrnhealth/cmca", {{"request", request}});
    const json st = field(section("cmca"), "status");
    if (st.is_null()) return fail(EIO);
    std::vector<uint8_t> b = bytes(st);
    b.resize(sizeof(mca_status), 0);
    std::memcpy(reinterpret_cast<void *>(arg), b.data(), sizeof(mca_status));
    return 0;
}

}  // namespace vlxsim
