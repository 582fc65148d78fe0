// The drive array agent's process-wide state: the group directories, the
// controller device list, the poll context of the controller being
// visited, what each slot keeps between polls, and the pass counters.
#pragma once

#include <cstdint>
#include <string>

#include "arxdrv.h"
#include "common/agentgroup.h"

constexpr const char *ARX_GROUP = "arx";
constexpr const char *STSYS_GROUP = "stsys";

constexpr int ARX_SLOTS = 14;          // per-slot tables, slots 0..13
constexpr int ARX_LDRIVES = 16;        // logical drives per controller
constexpr int ARX_BUS_REPLIES = 4;     // buses whose parameter reply is kept
constexpr int ARX_DEVICE_MAX = 64;
constexpr int ARX_TEXT_LEN = SUBSYS_TEXT_LEN + 1;

// The group directories "arx" and "stsys" (shared with the fibre channel
// agent) under the registry root.
agent_group &arx_group();
agent_group &stsys_group();
inline std::string arx_dir() { return arx_group().dir(); }
inline std::string stsys_dir() { return stsys_group().dir(); }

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
};

// What a slot keeps between polls.
struct slot_state {
    uint16_t ldrive_map;               // configured logical drives of this controller
    uint32_t stripe_size[ARX_LDRIVES];
    uint32_t block_count[ARX_LDRIVES];
    uint32_t rebuild_base[ARX_LDRIVES];
    bool posted_write_failed;          // cleared each poll
    bool threshold_failed;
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
};

// The one state of the process; reset_array_state makes it as at start.
array_state &arx();
void reset_array_state();

// "device: %s, slot: %d" of the controller being visited.
const char *ctx_node();
int ctx_slot();
// True when the slot can index the per-slot tables.
bool slot_valid(int slot);
