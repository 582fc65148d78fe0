// The drive array agent's process-wide state: the group directories, the
// controller device list, the poll context of the controller being
// visited, what each slot keeps between polls, the pass counters and the
// object store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arxdrv.h"
#include "common/agent.h"
#include "common/agentgroup.h"
#include "common/objstore.h"
#include "mib/cat_types.h"
#include "obj_image.h"

constexpr const char *ARX_GROUP = "arx";
constexpr const char *STSYS_GROUP = "stsys";

constexpr int ARX_SLOTS = 14;          // per-slot tables, slots 0..13
constexpr int ARX_LDRIVES = 16;        // logical drives per controller
constexpr int ARX_BUS_REPLIES = 4;     // buses whose parameter reply is kept
constexpr int ARX_DEVICE_MAX = 64;
constexpr int ARX_TEXT_LEN = SUBSYS_TEXT_LEN + 1;
constexpr int ARX_POSITIONS = 128;     // drive positions per slot
constexpr int ARX_MAP_BUSES = 8;       // buses of the member, failed and spare maps
constexpr int ARX_PAIRS = 7;           // redundant pairs 14 slots can form
constexpr int ARX_SPARE_ENTRIES = 128;
constexpr int ARX_BOX_BUSES = 9;       // storage box conditions by bus number 1..8

// The group directories "arx" and "stsys" (shared with the fibre channel
// agent) under the registry root.
agent_group &arx_group();
agent_group &stsys_group();
inline std::string arx_dir() { return arx_group().dir(); }
inline std::string stsys_dir() { return stsys_group().dir(); }

// The data area of an object of the agent's kinds: item values back to
// back in item order, followed by 4 bytes the agent leaves zero (the
// shadow copies are kept beside the objects, not in them).
constexpr unsigned kind_data_size(const mib_cat_kind &kind) {
    unsigned n = 4;
    for (const mib_cat_item &it : kind.items) n += it.size;
    return n;
}

struct arx_device {
    char node[80];
    int in_use;
};

// Replies of the controller being visited, overwritten for the next one.
struct ctlr_replies {
    uint8_t identify[LEN_ID_CTLR];
    uint8_t config[ARX_LDRIVES][LEN_SENSE_CONFIG];
    uint8_t red_parm[LEN_SENSE_RED_CNTL_PARM];
    uint8_t bus_param[ARX_BUS_REPLIES][LEN_SENSE_BUS_PARAM];
    uint8_t posted_write[LEN_POSTED_WRITE_STATUS];
    uint8_t threshold[LEN_THRESHOLD_STATUS];
    uint8_t perf[LEN_PERF];
    uint8_t ldrive_status[LEN_LDRIVE_STATUS];   // the logical drive status last read
    uint8_t error_log[LEN_ERROR_LOG];           // the error log of the drive last read
    uint16_t member_map[ARX_MAP_BUSES];         // drives in or spare of a logical drive
    uint16_t failed_map[ARX_MAP_BUSES];         // drives a logical drive reports failed
};

struct poll_context {
    arx_driver driver = DRV_ARX;
    int ctlr = -1;                 // number in the node name
    int fd = -1;
    char node[80] = "";
    int slot = -1;
    int fallback_slot = 0;         // reset every poll
    uint32_t board_id = 0;         // vendor id in the upper half
    bool new_features = false;
    bool perf_capable = false;
    int red_mode = -1;
    int red_error = -1;
    unsigned per_bus = 7;          // drive positions per bus
    unsigned positions = 14;       // drive positions of the controller
};

// The replies kept per present drive position, for the life of the process.
struct drive_buffers {
    uint8_t id_pdrive[LEN_ID_PDRIVE];
    uint8_t page0[LEN_RET_PHYS_STAT];
    uint8_t page1[LEN_RET_PHYS_STAT];
    uint8_t thresholds[LEN_MP_THRESHOLDS];
    uint8_t controls[LEN_MP_CONTROLS];
};
// What the physical drive family remembers of a drive between polls.
struct drive_memory {
    uint8_t threshold_state;
    uint8_t status;
};
// A drive's record: its condition (0 at creation, else 1..4) and the
// monitor mode (1, 2 or 3) among what the drive families keep.
struct drive_record {
    uint8_t condition;
    uint8_t monitor_mode;
    uint8_t capacity_failure_reported;
    int32_t functional_test[3];
};

// The drives of a slot: their buffers and records, what ever was a spare,
// and which positions ever held a drive.
struct slot_drives {
    std::unique_ptr<drive_buffers> buf[ARX_POSITIONS];
    std::unique_ptr<drive_memory> memory[ARX_POSITIONS];
    std::unique_ptr<drive_record> record[ARX_POSITIONS];
    uint8_t seen[ARX_POSITIONS];
    bool first_seen = true;            // until the slot's buffers are first prepared
    char box_text[40];
    uint16_t spare_map[ARX_MAP_BUSES];
    uint16_t ldrive_spare_word[ARX_LDRIVES];
    uint16_t bus_spare_word[ARX_MAP_BUSES][ARX_LDRIVES];
    // Per position: the threshold states (1 or 2) of used reallocations,
    // spin-up time and functional tests 1 to 3, from the threshold refresh.
    uint8_t threshold_states[ARX_POSITIONS][5];
};

// One redundant controller pair; a slot of 0 means not yet filled.
struct red_pair {
    uint8_t active;
    uint8_t active_status;
    uint8_t active_condition;
    uint8_t standby;
    uint8_t standby_status;
    uint8_t standby_condition;
    uint8_t named[2];      // the slots the pair's redundancy parameters name
};
static_assert(sizeof(red_pair) == 8);

struct spare_status_entry {
    int32_t slot, ldrive, position, status;
};

// What the controller families remember of a slot, for change traps and
// the condition roll-up.
struct ctlr_memory {
    uint8_t board_status;
    uint8_t role;
    uint8_t accel_status;
    uint8_t bad_data;
    uint8_t battery;
    uint8_t accel_condition;
    uint8_t spare_condition;                   // written by the spare family
    uint8_t ldrive_condition[ARX_LDRIVES];     // written by the logical drive family
    uint8_t box_condition[ARX_BOX_BUSES];      // by bus number, by the storage box family
};

// What the logical drive family remembers of a slot's logical drives: the
// status last reported (for the change trap), the rebuild percentage, the
// last spare listed for each, and the spare word of the drive rebuilding.
struct ldrive_memory {
    uint8_t status[ARX_LDRIVES];
    int32_t rebuild_percent[ARX_LDRIVES];
    int16_t last_spare_id[ARX_LDRIVES];
    int32_t rebuilding_spare_word;
};
// What the storage box family remembers of a slot's boxes, by bus number;
// the first poll finds every state ok.
struct box_memory {
    uint8_t fan[ARX_BOX_BUSES] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    uint8_t temperature[ARX_BOX_BUSES] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    uint8_t side_panel[ARX_BOX_BUSES] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    uint8_t power_supply[ARX_BOX_BUSES] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
};

// What the spare family remembers of a slot: the status last reported of
// each spare position (for the change trap), and whether the slot's spare
// condition was already set in this walk (a later spare may only worsen it).
struct spare_memory {
    uint8_t status[ARX_POSITIONS];
    bool condition_set;
};

// What a slot keeps between polls.
struct slot_state {
    uint16_t ldrive_map;               // configured logical drives of this controller
    uint32_t stripe_size[ARX_LDRIVES];
    uint32_t block_count[ARX_LDRIVES];
    uint32_t rebuild_base[ARX_LDRIVES];
    bool posted_write_failed;          // cleared each poll
    bool threshold_failed;
    bool missing_buffers;              // a present drive had no reply buffers
    bool perf_read_reported;           // the failed performance read was logged
    bool ident_failed;                 // its last identification failed
    char subsys_text[2][ARX_TEXT_LEN];
};

// Object families and their pass counters.
enum arx_family {
    FAM_PHYS, FAM_LOG, FAM_SPARE, FAM_ERRLOG, FAM_CTLR, FAM_ACCEL, FAM_THRESHOLD, FAM_BOX, FAM_COUNT
};
constexpr uint8_t PASS_SATURATED = 9;

struct array_state {
    arx_device devices[ARX_DEVICE_MAX];
    int device_count;
    poll_context ctx;
    ctlr_replies r;
    slot_state slots[ARX_SLOTS];
    uint8_t ctlr_condition[ARX_SLOTS];  // 1..4, 0 for a slot without controller
    uint8_t pass_count;
    uint8_t family_pass[FAM_COUNT];
    bool version_reported[DRV_COUNT];
    char release_text[256];
    slot_drives drives[ARX_SLOTS];
    red_pair pairs[ARX_PAIRS];
    int pair_count;
    spare_status_entry spares[ARX_SPARE_ENTRIES];
    int spare_count;
    ctlr_memory mem[ARX_SLOTS];
    ldrive_memory ldrives[ARX_SLOTS];
    box_memory boxes[ARX_SLOTS];
    spare_memory spare_mem[ARX_SLOTS];
    // The agent's objects by name, what was last written of each, and the
    // drive objects parked between refreshes.
    kit_store objects{&obj_list, {&arx_group(), &stsys_group()}, kind_data_size};
};

// The one state of the process; reset_array_state makes it as at start.
array_state &arx();
void reset_array_state();

// "device: %s, slot: %d" of the controller being visited.
const char *ctx_node();
int ctx_slot();
// True when the slot can index the per-slot tables.
bool slot_valid(int slot);
