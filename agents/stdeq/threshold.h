// The processors' corrected-error threshold check, run by the poll after
// the health agent has refreshed the flags of the shared segment.
#pragma once

// Compares each processor entry's status and flag with the last ones,
// updates the changed processors' objects, sends the threshold trap on a passage
// into "passed" and sets the overall condition. 0; -1 when a processor's
// object is missing (the other processors are still checked).
int cpu_check_threshold();
