// The simulated nodes. A new simulated driver adds its file and one row.
#include <cerrno>
#include <cstring>

#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {
const SimDevice devices[] = {
    {"/dev/vrnhealth/crom", crom_ioctl, nullptr},
    {"/dev/vrnhealth/ccsm", ccsm_ioctl, nullptr},
    {"/dev/vrnhealth/cecc", cecc_ioctl, nullptr},
    {"/dev/vrnhealth/casr", casr_ioctl, nullptr},
    {"/dev/vrnhealth/cevt", cevt_ioctl, nullptr},
    {"/dev/vrnhealth/cdt", cdt_ioctl, nullptr},
    {"/dev/vrnhealth/cmca", cmca_ioctl, nullptr},
    {"/dev/vrnhealth/crqd", crqd_ioctl, nullptr},
    {"/dev/mem", nullptr, mem_read},
    {"/proc/vrnpci", nullptr, vrnpci_read},
};

// Numbered node families: one node per controller the scenario lists.
const SimDevice families[] = {
    {"/dev/arx/", arx_ioctl, nullptr},
    {"/dev/nqdev/", nqdev_ioctl, nullptr},
};
}  // namespace

const SimDevice *find_device(const std::string &path) {
    if (path == "/proc/vrnpci" && !vrnpci_present()) return nullptr;
    for (const auto &d : devices)
        if (path == d.path) return &d;
    for (const auto &d : families)
        if (path.rfind(d.path, 0) == 0) return array_node(path) ? &d : nullptr;
    return nullptr;
}

bool node_absent(const std::string &path) {
    const json absent = section("absent");
    if (!absent.is_array()) return false;
    for (const auto &a : absent)
        if (a.is_string() && a.get<std::string>() == path) return true;
    return false;
}

int fail(int err) {
    errno = err;
    return -1;
}

int scenario_word(const char *sect, const char *key, unsigned long arg) {
    const json v = field(section(sect), key);
    if (v.is_null()) return fail(EIO);
    if (!arg) return fail(EFAULT);
    put_le32(reinterpret_cast<void *>(arg), uint32_t(num(v)));
    return 0;
}

}  // namespace vlxsim
