// A processor that a health log names as over its corrected-error
// threshold; cpu_flags_poll sets the segment's flags from these.
#pragma once

#include <cstdint>

struct cpu_location {
    uint8_t slot;
    uint8_t socket;
};
