// FcaList, the agent's picture of the fibre channel storage: the host
// adapters by slot and, per adapter, the array controllers reached through
// it by node number. A rebuild reconciles: a node found again keeps what it
// holds.
#pragma once

#include <cstdint>
#include <vector>

#include "agents/fibre/devices.h"

struct fca_ctlr_node {
    fca_handle handle{};
    uint8_t node = 0;
    uint8_t box_slot = 0;                 // the controller's slot in its box
    bool responding = false;              // answered in the last build
    std::vector<uint8_t> subsys;          // its last subsystem information
};

struct fca_host_node {
    fca_host_record record{};
    uint8_t lc = 0, slot = 0;
    fca_host_info_block info;
    std::vector<fca_ctlr_node> ctlrs;     // by node, ascending
};

struct fca_list {
    int changed = 0;                      // a configuration change was seen
    int condition = 1;                    // overall condition 1..4
    std::vector<fca_host_node> hosts;     // by slot, ascending
};

// The agent's one tree.
fca_list &fca_list_root();

// Builds or reconciles `list` from the device table. A controller known
// from an earlier build that does not answer now stays, marked not
// responding; one that never answered is left out. 0 when something could
// be read (or there is nothing to read); otherwise the last failure.
int fca_list_build(fca_list &list);
