// The module's counters of its waits (include/wait_stats.h), kept in the
// daemon's one thread, and their datagram for whoever asks.
#pragma once

#include "extension/wire.h"
#include "wait_stats.h"

namespace ext {

module_wait_stats &wait_counts();

// The answer to a WAIT_STATS_CODE datagram: the counters as they stand.
byte_vec encode_wait_counts();

}  // namespace ext
