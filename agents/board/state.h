// The board agent's process-wide state: the board node and its class, the
// debug switch, and what the poll steps and the pass-through keep between
// polls; and the group directory "crqb".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/agentgroup.h"
#include "mib/cat_types.h"
#include "obj_image.h"
#include "platform/plat_fd.h"

constexpr const char *CRQB_GROUP = "crqb";

// The group directory under the registry root. Outside the state: it
// remembers whether this process created it, which a reset must not forget.
agent_group &crqb_group();
// The registry root joined with the group's name.
std::string crqb_group_dir();
// The path of the object file `file` ("misc", "common.1") in the group.
std::string crqb_obj_path(const char *file);
// The name the object list knows the object `file` by ("crqb/misc").
std::string crqb_obj_name(const char *file);

// The object of the group's `kind` with these index values ("crqb/comm.1")
// in the object list, or null.
mib_obj *crqb_find(const mib_cat_kind &kind, std::initializer_list<int> index = {});
// A new one in the object list, for its file in the group directory, with
// `data_size` bytes of data (0: what the values take) and the items' set
// callbacks (or none); not yet written. Null when it cannot be created.
mib_obj *crqb_create(const mib_cat_kind &kind, std::initializer_list<int> index = {}, unsigned data_size = 0,
                     const set_callback *callbacks = nullptr);

// What the controller polls have decided.
struct ctlr_state {
    bool first_poll = true;
    bool fixed_taken = false;    // the values fixed for the process, from the first status decoded
    bool model4 = false;         // a class 1 board reported model 4
    int nic_condition = 0;       // the network adapter's, as last read
    int nic_condition_used = 0;  // the one the overall condition was last computed from
    int last_condition = 0;      // the overall condition last stored
    bool bad_login_reported = false;  // the bad-login trap went out while the bit has stayed set
};

// What this process learnt of a class 1 board's PC card.
struct comm_state {
    bool card_queried = false;
    bool model_written = false;
    uint16_t card_type = 0;
    std::string model;
};

// What this process read of the event log.
struct event_state {
    int count = 0;            // the board's number of entries
    int last_count = 0;       // number and time stamp at the last full read
    uint32_t last_time = 0;
    bool full_read = true;
    bool entries_made = false;
    int rows = 0;             // rows "crqb/event.<i>" made, 0 .. rows-1
};

// The pass-through's relays in flight. Each relay holds the slots it took,
// so that a reset while relays run leaves them their slots.
class relay_slots;
struct pass_state {
    std::shared_ptr<relay_slots> slots;   // made at the first relay
};

struct board_state {
    plat_fd node;        // the board node, opened by the start
    int rqb_class = 0;   // found by set_smif: 0 or 1
    bool debug = false;  // the debug switch (-d OK)
    ctlr_state ctlr;
    comm_state comm;
    event_state event;
    pass_state pass;
};

// The one state of the process; reset_board_state frees the agent's
// objects (their files removed), closes the board node and makes the state
// as at start.
board_state &crqb();
void reset_board_state();
