// The health agent's side of the processor handshake in the segment the
// standard equipment agent shares (seheshm.h).
#pragma once

// When the standard equipment agent has consumed the last refresh (the
// handshake byte is 1): clears every processor's corrected-error flag and
// sets the flag of each processor that the event log (while present) or
// the critical error log names; the byte goes back to 0 only when that log
// was read. Without the segment it does nothing. Always 0.
int cpu_flags_poll();
