// The storage-system objects of every storage box: its chassis, I/O
// slots, power supplies, fan, temperature sensors and backplanes, written
// beside the fibre channel array objects through the same write-on-change
// update, seen mark and sweep.
#pragma once

#include "agents/fibre/fcalist.h"

// Every box in box-list order. 0, or -1 at the first object that could not
// be made (those after it are not touched in this poll). `changed`: this
// poll rebuilt after a change.
int do_update_fca_Ss_all(const fca_list &list, bool changed);
