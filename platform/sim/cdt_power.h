// The command node's power supply and power converter commands (see
// cdt_power.cpp for their scenario keys).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/sim.h"

namespace vlxsim {
// The reply of one power command to `unit`, nullopt when it fails.
std::optional<std::vector<uint8_t>> cdt_power_reply(uint16_t command, uint8_t unit);
}  // namespace vlxsim
