// The health hardware node. Scenario section "ccsm": "fan_status",
// "temp_status", "ps" {"status","condition"}, "fan_masks" {"required",
// "present","cpu"}, "eisa_util" {"w0","w1","samples","a","b"}, "csm_status",
// "capabilities", "pci_util" {"interval","count_ns","current","buses":
// [[idle counts of bus 0], ...], "claimed_buses": the head's bus count
// when it is not the number of lists (a faulty driver)}. A request whose
// key is absent fails.
#include <cerrno>
#include <cstring>

#include "healthdrv.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

const char NODE[] = "/dev/vrnhealth/ccsm";

// Fixes the section name, so that the handlers below differ by key alone and fit the one-argument
// signature of the request table.
int word(const char *key, unsigned long arg) { return scenario_word("ccsm", key, arg); }
int fan_status(unsigned long arg) { return word("fan_status", arg); }
int temp_status(unsigned long arg) { return word("temp_status", arg); }
int csm_status(unsigned long arg) { return word("csm_status", arg); }
int capabilities(unsigned long arg) { return word("capabilities", arg); }

int ps_status(unsigned long arg) {
    const json ps = field(section("ccsm"), "ps");
    if (!ps.is_object()) return fail(EIO);
    auto *p = reinterpret_cast<uint8_t *>(arg);
    put_le32(p, uint32_t(num(field(ps, "status"))));
    put_le32(p + 4, uint32_t(num(field(ps, "condition"))));
    return 0;
}

int fan_masks(unsigned long arg) {
    const json m = field(section("ccsm"), "fan_masks");
    if (!m.is_object()) return fail(EIO);
    csm_fan_masks out{};
    out.required = uint8_t(num(field(m, "required")));
    out.present = uint8_t(num(field(m, "present")));
    out.cpu = uint8_t(num(field(m, "cpu")));
    std::memcpy(reinterpret_cast<void *>(arg), &out, sizeof out);
    return 0;
}

int eisa_util(unsigned long arg) {
    const json u = field(section("ccsm"), "eisa_util");
    if (!u.is_object()) return fail(EIO);
    auto *p = reinterpret_cast<uint8_t *>(arg);
    // Entries the scenario does not list stay zero: a list "a" of 3 numbers fills the first 3
    // words and leaves the other 57 at 0. Numbers past the 60th are ignored.
    std::memset(p, 0, sizeof(csm_eisa_util));
    put_le32(p + offsetof(csm_eisa_util, w0), uint32_t(num(field(u, "w0"))));
    put_le32(p + offsetof(csm_eisa_util, w1), uint32_t(num(field(u, "w1"))));
    // Taken as given, not counted from the lists: a short "a" still reports 60 samples unless
    // "samples" says otherwise.
    put_le32(p + offsetof(csm_eisa_util, samples), uint32_t(num(field(u, "samples"), 60)));
    const json a = field(u, "a"), b = field(u, "b");
    for (size_t i = 0; i < 60; ++i) {
        if (a.is_array() && i < a.size()) put_le32(p + offsetof(csm_eisa_util, a) + 4 * i, uint32_t(num(a[i])));
        if (b.is_array() && i < b.size()) put_le32(p + offsetof(csm_eisa_util, b) + 4 * i, uint32_t(num(b[i])));
    }
    return 0;
}

// Word 0 holding the size-query value asks for the size; any other call
// fills the buffer, whose size the caller keeps in word 0.
int pci_util(unsigned long arg) {
    auto *p = reinterpret_cast<uint8_t *>(arg);
    const json u = field(section("ccsm"), "pci_util");
    const json buses = field(u, "buses");
    const uint32_t nbus = buses.is_array() ? uint32_t(buses.size()) : 0;
    // The longest list sets the row length for every bus, which keeps the table rectangular.
    uint32_t per_bus = 0;
    for (uint32_t b = 0; b < nbus; ++b)
        if (buses[b].is_array() && buses[b].size() > per_bus) per_bus = uint32_t(buses[b].size());
    // Lists of 3 and 5 counts give per_bus 5 and size 28 + 4 * 2 * 5 = 68. With no buses the size
    // is 0, which the query reports and a fill refuses.
    const uint32_t size = nbus ? 28 + 4 * nbus * per_bus : 0;
    if (le32(p) == PCI_UTIL_SIZE_QUERY) {
        put_le32(p, size);
        return 0;
    }
    // The caller's size has to be read here, before the clearing below overwrites word 0.
    if (!size || le32(p) < size) return fail(EINVAL);
    std::memset(p, 0, size);
    put_le32(p, size);
    put_le32(p + offsetof(csm_pci_util_head, interval), uint32_t(num(field(u, "interval"), 60)));
    put_le32(p + offsetof(csm_pci_util_head, count_ns), uint32_t(num(field(u, "count_ns"), 30)));
    // "claimed_buses" changes this head field alone; the size and the rows written still follow
    // the real lists.
    put_le32(p + offsetof(csm_pci_util_head, buses), uint32_t(num(field(u, "claimed_buses"), nbus)));
    put_le32(p + offsetof(csm_pci_util_head, per_bus), per_bus);
    put_le32(p + offsetof(csm_pci_util_head, current), uint32_t(num(field(u, "current"))));
    // Bus b's row starts at word b * per_bus: with per_bus 5, sample 2 of bus 1 is word 7 after
    // the head. The tail of a shorter list's row keeps its zeros.
    for (uint32_t b = 0; b < nbus; ++b)
        for (uint32_t s = 0; s < per_bus && s < buses[b].size(); ++s)
            put_le32(p + sizeof(csm_pci_util_head) + 4 * (b * per_bus + s), uint32_t(num(buses[b][s])));
    return 0;
}

// Pairs a request code with its handler. Handlers write through arg unchecked, relying on
// ccsm_ioctl to refuse null.
struct ccsm_request {
    unsigned long code;
    int (*run)(unsigned long arg);
};
const ccsm_request requests[] = {
    {CSM_GET_FAN_STATUS, fan_status},   {CSM_GET_TEMP_STATUS, temp_status},
    {CSM_GET_PS_STATUS, ps_status},     {CSM_GET_FAN_MASKS, fan_masks},
    {CSM_GET_EISA_UTIL, eisa_util},     {CSM_GET_CSM_STATUS, csm_status},
    {CSM_GET_PCI_UTIL, pci_util},       {CSM_GET_CAPABILITIES, capabilities},
};

}  // namespace

// The code is matched before the argument is checked, so an unknown request gives ENOTTY even with
// null. Requests refused either way are not noted.
int ccsm_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    for (const auto &r : requests)
        if (r.code == request) {
            if (!arg) return fail(EFAULT);
            note_request(NODE, {{"request", request}});
            return r.run(arg);
        }
    return fail(ENOTTY);
}

}  // namespace vlxsim
