// Processors that a health log names as over their corrected-error
// threshold. The shared segment's per-processor flags are set from these
// lists by its health side (not built here: the segment belongs to the
// standard equipment agent).
#pragma once

#include <cstdint>

struct cpu_location {
    uint8_t slot;
    uint8_t socket;
};
