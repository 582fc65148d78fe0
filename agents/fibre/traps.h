// The change traps: after every status pass each component's status is
// compared with the one it last reported, and a change that matters raises
// its trap with a carrier object, a small registry object of its own in
// the group directory from which the Peer Manager reads the variables.
// A first report (nothing reported before) traps only above a status of
// its kind. A physical drive traps only at such a first report until a
// whole pass over the drives is done, and at any change after it.
#pragma once

#include <cstdint>

#include "agents/fibre/fcalist.h"

// The kinds of carrier files, each numbered on its own. The storage-system
// carriers are numbered too, so that two changes of one kind in one poll
// each keep their own file until the Peer Manager has read it.
enum fca_carrier_counter {
    CN_CTLR, CN_ACCEL, CN_LOGDRV, CN_SPARE, CN_PHYDRV, CN_SUPPLY, CN_UPS, CN_FAN, CN_TEMP, FCA_CARRIER_COUNTERS
};

// The fibre channel array traps, one pass per kind over every box:
// controllers, accelerators (status, bad data, battery), logical drives,
// physical drives, spares. The per-pass marks of drives and spares are
// cleared as each is checked. A carrier that cannot be made ends its
// kind's pass: what was not checked keeps its last reported values.
void fca_traps_check(fca_list &list);
// The storage-system traps over every box: power supplies (status, then
// UPS status), the fan, the temperature sensors.
void fca_ss_traps_check(fca_list &list);
