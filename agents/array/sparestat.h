// The spare status of every (slot, logical drive, spare position) seen,
// and the state of a spare position summed up over them.
#pragma once

// Replaces the entry's status or appends one (up to 128 entries).
void set_spare_status(int slot, int ldrive, int position, int status);
// The entry's status, or -1 with a message when there is none.
int GetSpareStatus(int slot, int ldrive, int position);
// 5 building when some entry of the position says 17 or 19, else 6 active
// when one says 21, else 4 inactive.
int spare_state_of(int position);
