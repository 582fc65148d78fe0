// The health agent's side of the processor handshake in the segment the
// standard equipment agent shares (seheshm.h).
#pragma once

// When the standard equipment agent has consumed the last refresh (the
// handshake byte is 1): clears every processor's corrected-error flag,
// sets the flags that the error logs read so far justify and hands the
// byte back (0). Without the segment it does nothing. Always 0.
int cpu_flags_poll();
