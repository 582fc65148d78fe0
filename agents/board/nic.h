// The network adapter of a class 1 board: its configuration
// "crqb/niccfg.2" and traffic counters "crqb/nicstat.2", and its condition,
// which feeds the board's overall condition.
#pragma once

#include <cstdint>

#include "obj_image.h"

// The adapter's location, the index of both objects.
constexpr int NIC_LOCATION = 2;

// Items of "crqb/niccfg.<n>" and "crqb/nicstat.<n>", in catalogue order.
enum niccfg_item {
    NC_LOCATION, NC_MODEL, NC_TYPE, NC_MAC, NC_IP, NC_MASK, NC_ENABLED, NC_DUPLEX, NC_SPEED, NC_DHCP,
    NC_CONDITION, NC_MTU, NC_GATEWAY, NC_DNS_NAME, NC_ITEM_COUNT
};
enum nicstat_item {
    NS_LOCATION, NS_XMIT_BYTES, NS_XMIT_TOTAL, NS_XMIT_UNICAST, NS_XMIT_NON_UNICAST, NS_XMIT_DISCARD,
    NS_XMIT_ERROR, NS_XMIT_QUEUE, NS_RECV_BYTES, NS_RECV_TOTAL, NS_RECV_UNICAST, NS_RECV_NON_UNICAST,
    NS_RECV_DISCARD, NS_RECV_ERROR, NS_RECV_UNKNOWN, NS_ITEM_COUNT
};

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
