// The table of redundant controller pairs: which controller of a pair is
// active, which is the standby, and the slot that names the pair's drives.
#pragma once

#include <cstdint>

#include "agents/array/state.h"

// Records the controller in slot *slot, whose redundant-controller
// parameters are `red_parm` (512 bytes), as the active or the standby one
// of its pair; *slot may become the slot the parameters name for it.
void register_pair(const uint8_t *red_parm, bool active, int *slot);
// Entries and count forgotten (first poll), or only the count (every poll).
void reset_pairs();
void restart_pair_count();

int is_standby_ctlr(int slot);
int is_active_ctlr(int slot);
// The other slot of the slot's pair, 0 when none is recorded.
int pair_partner(int slot);
// The slot's pair entry, -1 when it is in none.
int find_pair(int slot);
red_pair *pair_entry(int index);
// The slot whose number names the drives of the slot's pair: the lower of
// the two once both are recorded, else the slot itself.
int ctlr_index_of(int slot);
