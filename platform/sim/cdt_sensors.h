// Replies of the command node's temperature sensor, redundant fan and
// management display commands, built from the scenario (cdt_sensors.cpp).
// Each gives no reply for a command it does not serve.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sim/sim.h"

namespace vlxsim {

std::optional<std::vector<uint8_t>> cdt_temperature_reply(uint16_t command, uint8_t unit);
std::optional<std::vector<uint8_t>> cdt_redundant_fan_reply(uint16_t command, uint8_t unit);
std::optional<std::vector<uint8_t>> cdt_display_reply(uint16_t command, uint8_t unit);

}  // namespace vlxsim
