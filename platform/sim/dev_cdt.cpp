// The command node: decodes the 12-byte command record, finds the reply
// buffer by its 32-bit address and answers the command. Scenario section
// "cdt": "replies" {"<command>/<unit>" or "<command>": bytes}, which win
// over the rows of `handlers` that compute answers from the hardware's
// description (their files give their keys). A command without a reply is
// not answered (-1). Failures: a "faults" entry {"node":
// "/dev/vrnhealth/cdt", "on": "command", "request": code, "unit"} fails
// that command (of that unit).
#include <cerrno>
#include <cstring>
#include <optional>

#include "healthdrv.h"
#include "platform/lowmem.h"
#include "platform/records.h"
#include "platform/sim/cdt_sensors.h"
#include "platform/sim/cdt_power.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

const char NODE[] = "/dev/vrnhealth/cdt";

std::optional<std::vector<uint8_t>> raw_reply(uint16_t command, uint8_t unit) {
    const json replies = field(section("cdt"), "replies");
    const std::string cmd = std::to_string(command);
    json r = field(replies, (cmd + "/" + std::to_string(unit)).c_str());
    if (r.is_null()) r = field(replies, cmd.c_str());
    if (r.is_null()) return std::nullopt;
    return bytes(r);
}

struct cdt_handler {
    uint16_t first, last;  // command codes served
    std::optional<std::vector<uint8_t>> (*answer)(uint16_t command, uint8_t unit);
};
// The first row that answers the command wins: raw replies before every
// computed answer.
const cdt_handler handlers[] = {
    {0, 0xFFFF, raw_reply},
    {151, 162, cdt_power_reply},   // power supplies
    {451, 456, cdt_power_reply},   // power converters
    {251, 256, cdt_temperature_reply},
    {351, 356, cdt_redundant_fan_reply},
    {1071, 1072, cdt_display_reply},
};

}  // namespace

int cdt_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    if (request != CDT_COMMAND) return fail(ENOTTY);
    const auto *rec = reinterpret_cast<const uint8_t *>(arg);
    if (!rec) return fail(EFAULT);
    const uint32_t reply_len = le32(rec), addr = le32(rec + 8);
    const uint16_t command = le16(rec + 4);
    const uint8_t unit = rec[6];
    note_request(NODE, {{"request", request}, {"reply_len", reply_len}, {"command", command}, {"unit", unit},
                        {"pad", rec[7]}});
    auto *reply = static_cast<uint8_t *>(lowmem_resolve(addr, reply_len));
    if (!reply) return fail(EFAULT);
    sim_fault f;
    auto of_unit = [unit](const json &e) { return !e.contains("unit") || num(e["unit"]) == unit; };
    if (fault_hits(NODE, "command", command, &f, of_unit)) return errno = f.err, f.result;
    for (const auto &h : handlers) {
        if (command < h.first || command > h.last) continue;
        auto answer = h.answer(command, unit);
        if (!answer) continue;
        answer->resize(reply_len, 0);
        std::memcpy(reply, answer->data(), reply_len);
        return 0;
    }
    return fail(EIO);
}

}  // namespace vlxsim
