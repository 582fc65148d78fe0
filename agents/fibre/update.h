// The fibre channel array objects written from the tree every poll: the
// module rows, per host adapter its host object and the misc object, and
// per storage box its controllers, accelerators, logical drives, physical
// drives with their thresholds, and spares.
#pragma once

#include "agents/fibre/fcalist.h"

// 0, or -1 at the first object that could not be made (those after it are
// not touched in this poll). `changed`: this poll rebuilt after a change.
int do_update_fca_all(const fca_list &list, bool changed);
