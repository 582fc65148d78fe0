// A storage box on a bus of a simulated drive-array controller, as its
// bus-parameter reply (command 0x65) gives it. An entry of the controller's
// "storage_boxes" (arx_ctlr.cpp):
//   "bus" (bus index 0..), "vendor" (8 characters), "model" (16),
//   "description" (7 characters laid inside the model at its 10th:
//     backplane digit, blank, bays as a hex digit, placement letter "I" or
//     "E", blank, duplex letters such as "DB" or "DT"), "firmware" (4),
//   "board_revision" (signed), "fan": "ok" | "failed" | "degraded" | "none",
//   "temperature": "ok" | "degraded" | "failed" | "unsensed",
//   "side_panel": "in_place" | "removed" | "unsensed",
//   "power_supply": "ok" | "degraded" | "unsensed" (absent keys: "ok",
//   "in_place"). A read of one bus fails with a "faults" entry
//   {"on": "command", "request": 101, "block": bus index}.
#include <cstring>
#include <string>

#include "arxdrv.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

enum : unsigned {
    VENDOR = 8, MODEL = 16, DESCRIPTION = 25, FIRMWARE = 32, FAILURES = 107, TEMPERATURE = 108, PRESENCE = 109,
    FAN_DEGRADED = 131, BOARD_REV = 133,
};

void put(uint8_t *at, const json &t, size_t max) {
    if (!t.is_string()) return;
    const std::string s = t.get<std::string>();
    std::memcpy(at, s.data(), s.size() < max ? s.size() : max);
}

std::string word(const json &box, const char *key, const char *dflt) {
    const json v = field(box, key);
    return v.is_string() ? v.get<std::string>() : dflt;
}

}  // namespace

void box_bus_parameters(const json &box, uint8_t *r) {
    r[BUSP_BOX_PRESENT] = 1;
    put(r + VENDOR, field(box, "vendor"), 8);
    put(r + MODEL, field(box, "model"), 16);
    put(r + DESCRIPTION, field(box, "description"), 7);
    put(r + FIRMWARE, field(box, "firmware"), 4);
    r[BOARD_REV] = uint8_t(int8_t(int(num(field(box, "board_revision"), 0))));

    const std::string fan = word(box, "fan", "ok");
    if (fan != "none") r[PRESENCE] |= 1;
    if (fan == "failed") r[FAILURES] |= 1;
    if (fan == "degraded") r[FAN_DEGRADED] |= 1;

    const std::string temp = word(box, "temperature", "ok");
    if (temp != "unsensed") r[PRESENCE] |= 2;
    if (temp == "degraded") r[TEMPERATURE] |= 1;
    if (temp == "failed") r[TEMPERATURE] |= 2;

    const std::string panel = word(box, "side_panel", "in_place");
    if (panel != "unsensed") r[PRESENCE] |= 4;
    if (panel == "removed") r[FAILURES] |= 4;

    const std::string ps = word(box, "power_supply", "ok");
    if (ps != "unsensed") r[PRESENCE] |= 8;
    if (ps == "degraded") r[FAILURES] |= 8;
}

}  // namespace vlxsim
