// The health agent's side of the processor handshake in the segment the
// standard equipment agent shares (seheshm.h).
#pragma once

#include <cstdint>
#include <vector>

// A processor that a health log names as over its corrected-error
// threshold; the hand-over sets the segment's flags from these.
struct cpu_location {
    uint8_t slot;
    uint8_t socket;
};

// When the standard equipment agent has consumed the last hand-over (the
// handshake byte is 1): clears every processor's corrected-error flag and,
// when `over` is given (the log was read), sets the flag of each processor
// it names and hands the byte back (0). Without the segment it does nothing.
void cpu_flags_hand_over(const std::vector<cpu_location> *over);
// Poll step of the critical error log's flags, after its walk; the event
// log, while present, hands its flags over itself after each refresh that
// changed its list. Always 0.
int cpu_flags_poll();
