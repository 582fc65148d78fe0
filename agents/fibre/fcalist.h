// FcaList, the agent's picture of the fibre channel storage: the host
// adapters by slot, per adapter the array controllers reached through it
// by node number, and the storage boxes that hold the controllers, each
// shared by the controller nodes bound to it. A rebuild reconciles: a node
// found again keeps what it holds, so history and last reported statuses
// survive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agents/fibre/devices.h"
#include "agents/fibre/records.h"

struct fca_ctlr_node {
    fca_handle handle{};
    uint8_t node = 0;
    fca_box *box = nullptr;               // owned by the list's box list
    uint8_t box_slot = 0;                 // the controller's slot in its box
    uint64_t held = 0;                    // generation of the controller record it holds (0: none)
    bool responding = false;              // answered in the last build
    std::vector<uint8_t> subsys;          // its last subsystem information
};

constexpr size_t FCA_HOST_BOX_IDS = 36;

struct fca_host_node {
    fca_host_record record{};
    uint8_t lc = 0, slot = 0;
    uint32_t index = 0;                   // the slot, told apart from other adapters in that slot
    uint8_t condition = 2, overall = 2;
    fca_host_info_block info;
    std::vector<uint16_t> box_ids;        // one per controller node with a box, in list order
    std::vector<fca_ctlr_node> ctlrs;     // by node, ascending
};

struct fca_list {
    int changed = 0;                      // a configuration change was seen
    int condition = 1;                    // overall condition 1..4
    std::vector<fca_host_node> hosts;     // by slot, ascending
    std::vector<std::unique_ptr<fca_box>> boxes;   // by id, ascending
    uint16_t box_counter = 0;
    uint64_t generation = 0;              // numbers controller records as they are made
};

constexpr int FCA_BOX_LIST = 1;

// The agent's one tree.
fca_list &fca_list_root();

// Builds or reconciles `list` from the device table. A controller whose
// binding fails is kept without what it failed to read; the other
// controllers go on. 0 when a controller could be bound, or when none
// failed a read (there is nothing to read, or no controller answers at
// all); otherwise the last failure.
int fca_list_build(fca_list &list);
// The first box of the box list (none for another kind than FCA_BOX_LIST).
const fca_box *fca_box_list_head(const fca_list &list, int kind);
// The next free box id after the counter, stored back; 0 for another kind.
// Ids of boxes in the list are never given again.
uint16_t fca_next_box_id(fca_list &list, int kind);
// Starts box numbering afresh before a rebuild.
void fca_restart_numbering(fca_list &list);
// 0 when a box (its serial and SCSI board serial) and a subsystem reply
// name the same box.
int fca_identity_match(const std::string &box_serial, const std::string &reply_serial, const std::string &box_scsi,
                       const std::string &reply_scsi);
// Drops the node's hold on its controller record and its box, freeing
// each with its last reference. 0.
int fca_release_box(fca_list &list, fca_ctlr_node &node);
