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
};

// Numbered node families: the prefix and one letter of a range.
struct SimFamily {
    const char *prefix;
    char first, last;
    SimDevice dev;
};
const SimFamily families[] = {
    {"/dev/sd", 'a', 'z', {"/dev/sd[a-z]", fca_ioctl, nullptr, fca_node_present}},
};
}  // namespace

const SimDevice *find_device(const std::string &path) {
    for (const auto &d : devices)
        if (path == d.path) return &d;
    for (const auto &f : families) {
        const size_t n = std::strlen(f.prefix);
        if (path.size() == n + 1 && path.compare(0, n, f.prefix) == 0 && path[n] >= f.first && path[n] <= f.last)
            return &f.dev;
    }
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
