// The ASR watchdog node. Scenario section "casr": "state" (-1 unknown, 0
// off, 1 on), "serviced", "info" {"major","minor","timeout","base_io"}.
// Switching the watchdog (3 off, 4 on) is kept in the state file, so it
// outlives the agent, and journalled.
#include <cerrno>
#include <cstring>

#include "healthdrv.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

const char NODE[] = "/dev/vrnhealth/casr";

// Without the scenario section this fails before anything is stored or journalled. Otherwise the
// value goes into the state file as "asr_state", where state() finds it on later calls.
int switch_to(int on) {
    if (section("casr").is_null()) return fail(EIO);
    state_update([&](json &st) { st["asr_state"] = on; });
    journal({{"kind", "ioctl"}, {"node", NODE}, {"request", on ? ASR_ON : ASR_OFF}, {"what", on ? "asr_on" : "asr_off"}});
    return 0;
}

int state(unsigned long arg) {
    const json asr = section("casr");
    if (asr.is_null()) return fail(EIO);
    // A stored switch wins over the scenario: with "state" 0 and an earlier ASR_ON the answer is
    // 1. The scenario's value counts only until the first switch, and 0 when it gives none.
    json st = field(state_read(), "asr_state");
    int32_t v = st.is_null() ? int32_t(num(field(asr, "state"), 0)) : st.get<int32_t>();
    put_le32(reinterpret_cast<void *>(arg), uint32_t(v));
    return 0;
}

int info(unsigned long arg) {
    const json i = field(section("casr"), "info");
    if (!i.is_object()) return fail(EIO);
    // Cleared first because the whole struct is copied out, including bytes not assigned here.
    asr_info out{};
    out.major = uint8_t(num(field(i, "major")));
    out.minor = uint8_t(num(field(i, "minor")));
    out.timeout = uint8_t(num(field(i, "timeout")));
    put_le16(out.base_io, uint16_t(num(field(i, "base_io"))));
    std::memcpy(reinterpret_cast<void *>(arg), &out, sizeof out);
    return 0;
}

}  // namespace

int casr_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    note_request(NODE, {{"request", request}});
    // The two switch requests carry no argument, so a null one is refused just for the others; an
    // unknown request with null therefore gives EFAULT, not ENOTTY.
    if (request != ASR_OFF && request != ASR_ON && !arg) return fail(EFAULT);
    switch (request) {
    case ASR_OFF: return switch_to(0);
    case ASR_ON: return switch_to(1);
    case ASR_GET_INFO: return info(arg);
    case ASR_GET_STATE: return state(arg);
    case ASR_GET_SERVICED: return scenario_word("casr", "serviced", arg);
    default: return fail(ENOTTY);
    }
}

}  // namespace vlxsim
