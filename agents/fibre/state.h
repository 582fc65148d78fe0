// The fibre channel array agent's process-wide state: the group
// directories, the device table, the configuration tree, what the poll,
// the status pass, the transport, the traps and the trap-file housekeeping
// remember between polls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "agents/fibre/devices.h"
#include "agents/fibre/fcalist.h"
#include "agents/fibre/traps.h"
#include "common/agentgroup.h"
#include "platform/plat_fd.h"

constexpr const char *FCA_GROUP = "fca";
constexpr const char *STSYS_GROUP = "stsys";

// The agent's registry group "fca", which holds all its objects and trap
// carrier files, and the storage-system directory "stsys" it shares with
// the drive array agent (it writes nothing there). They outlive a reset of
// the state, so the stop removes only what this process created.
agent_group &fca_group();
agent_group &stsys_group();
// The registry root joined with "fca".
std::string fca_dir();

// The disk nodes of the driver, sorted, and their descriptors, open for
// the process's life.
struct fibre_devices {
    std::vector<fca_device> table;
    std::vector<plat_fd> held;
    int host_count = 0;
};

struct fibre_poll {
    bool first_poll = true;
    bool changed = false;   // this poll rebuilt the tree after a change
    int fail_total = 0;
    int fail_run = 0;
};

struct fibre_status {
    std::set<std::string> failing;   // components whose failure was reported
    int pass_failures = 0;
};

struct fibre_transport {
    std::vector<uint32_t> error_table;   // failures reported so far
    bool scsi_error_reported = false;
};

struct fibre_traps {
    // Carrier file numbers, one counter per kind of carrier.
    uint16_t counters[FCA_CARRIER_COUNTERS] = {};
    bool phydrv_pass_done = false;
};

struct fibre_trap_files {
    int poll_count = 0;
    std::vector<std::string> noted;
};

struct fibre_state {
    std::string c_option;        // -c: kept, read by nothing
    fibre_devices devices;
    fca_list list;               // the agent's one tree
    fibre_poll poll;
    fibre_status status;
    fibre_transport transport;
    fibre_traps traps;
    fibre_trap_files trap_files;
    bool first_call = true;      // the module rows are still to be written
};

// The one state of the process; reset_fibre_state makes it as at start:
// the objects freed and their files removed, the device nodes closed.
fibre_state &fca();
void reset_fibre_state();
