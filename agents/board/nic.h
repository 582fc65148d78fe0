// The network adapter of a class 1 board: its configuration
// "crqb/niccfg.2" and traffic counters "crqb/nicstat.2", and its condition,
// which feeds the board's overall condition.
#pragma once

#include <cstdint>

#include "common/objkit.h"
#include "obj_image.h"

// The adapter's location, the index of both objects.
constexpr int NIC_LOCATION = 2;

using niccfg_k = kit_kind<"crqb", "niccfg">;
using nicstat_k = kit_kind<"crqb", "nicstat">;
static_assert(niccfg_k::kind.index_len == 1 && nicstat_k::kind.index_len == 1);

// The configuration step (at start and at every poll): 1 done, 0 the board
// did not answer, 2 an error response (the object keeps its values). The
// file is written when the adapter's condition changed since the overall
// condition was last computed from it.
int do_niccfg();
// The statistics step: refreshes the counters and the configuration's
// duplex and speed, and writes both files. 1, 0 or 2 as do_niccfg.
int do_nicstat();

// Decodes a configuration response (rqb_nic_config_pkt) and, for a model 4
// board, its DNS names (rqb_dns_pkt, else null) into the object; the
// adapter's condition as the board reports it, bounded to 1..4.
int niccfg_decode(mib_obj *cfg, const uint8_t *config, const uint8_t *dns);
// Decodes a statistics response (rqb_nic_stats_pkt): the counters into
// `stat`, duplex and speed into `cfg`.
void nicstat_decode(mib_obj *stat, mib_obj *cfg, const uint8_t *stats);
