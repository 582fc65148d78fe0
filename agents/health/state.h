// The health agent's process-wide state: its group directory, the driver's
// nodes and variables, the components' conditions, the memory layout, the
// poll and probe tables, and what each module keeps between polls.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/poll.h"
#include "agents/health/syndrome.h"
#include "agents/health/sysutil.h"
#include "common/agent.h"
#include "common/agentgroup.h"
#include "common/catobj.h"
#include "common/objstore.h"
#include "common/polltable.h"
#include "healthdrv.h"
#include "mib/condition.h"

constexpr const char *HEALTH_GROUP = "health";

// The group directory "health" under the registry root: created by the
// start, removed by the stop (agent.cpp).
agent_group &health_group();
// The registry root joined with the group's name.
inline std::string health_group_dir() { return health_group().dir(); }
// The path of the object file `file` ("OsCommon", "fan.3") in the group.
inline std::string health_obj_path(const char *file) { return health_group().path(file); }

// Automatic server recovery (asr.cpp).
constexpr int ASR_NOT_AVAILABLE = 2;   // the status before the driver is asked
struct asr_values {
    int status = ASR_NOT_AVAILABLE, reset = 1, reboot = 1, limit = 0, count = 0, pager = 1, comm = 0, baud = 0,
        dial_in = 1, dial_out = 1, network = 1;
};
struct asr_module {
    bool first_poll = true;
    asr_info info{};
    asr_values v;
    int component_marker = -1;
};

// The correctable memory log (correctable.cpp).
struct corr_log_state {
    bool first_poll = true;
    int ecc_state = -1;
    unsigned entry_count = 0;
    std::vector<uint8_t> log;          // entry_count entries once allocated
    bool have_buffer = false;
    unsigned newest = 0;               // position of the newest entry, after a read
    bool replace = false;              // the last walk found a module to replace
    int previous_status = 0;
    bool replace_trap_sent = false;    // during the current non-ok episode
    int component_marker = -1;
    bool warned_newest = false;
};

// The critical error log (critical.cpp).
struct crit_log_state {
    bool sized = false;                   // the size query ran
    unsigned count = 0;                   // entries of the log
    std::vector<uint8_t> log;             // CRIT_ENTRY_SIZE * count bytes
    bool log_read = false;                // this poll's read succeeded
    unsigned newest = 0;
    int component_marker = -1;
};

// The fault-tolerant power supply summary (ftps.cpp).
constexpr int FTPS_MARK_START = -2;    // nothing reported yet
struct ftps_module {
    bool first_poll = true;
    int32_t status = 0, condition = 0;      // the words, kept between polls
    int32_t image[2] = {-1, -1};            // status, condition as last written
    int32_t written_condition = -1;
    int marker = FTPS_MARK_START;
};

// The event log (imlog.cpp).
struct event_log_state {
    bool first_refresh = true;
    bool first_status = true;
    bool reload_due = false;              // the last full read failed
    uint32_t counter = 0;                 // change counter of the kept header
    std::map<uint32_t, std::vector<uint8_t>> events;  // number -> record
    int memory_state = COND_OK;
    int accelerator_state = COND_OK;
    int component_marker = -1;
};

// The POST messages (postmsg.cpp).
struct postmsg_state {
    int component_marker = -1;
};

// The power converters (powerconv.cpp).
constexpr int POWER_CONV_UNKNOWN = 1;   // presence and redundancy not known
struct power_conv_memory {
    int condition = COND_OK;
    int redundancy = POWER_CONV_UNKNOWN;
};
struct power_conv_module {
    bool first_poll = true;
    bool status_first = true;
    std::vector<power_conv_memory> converters;   // converter n at n - 1
};

// The power supplies (ps.cpp).
constexpr int PS_PRESENT = 3;
struct ps_supply_state {
    bool seen = false;
    int presence = PS_PRESENT;
    int condition = COND_OK;
};
struct ps_module {
    bool summary_seen = false;    // the saved redundancy holds
    int redundancy = 0;
    std::vector<ps_supply_state> supplies;
};

// The redundant fans (redundantfan.cpp).
constexpr int REDUNDANT_FAN_MAX = 255;     // the summary's count is one byte
constexpr int REDUNDANT_FAN_TRAPPED = 20;  // fans whose trap state is kept
constexpr int REDUNDANT_FAN_PRESENT = 3;
struct redundant_fan_group {
    bool member = false;
    int minimum = 0;
    int group = 0;
    bool failed = false;
    bool lost = false;
};
struct redundant_fan_traps {
    bool recorded = false;     // the fan's start values are taken
    int last_condition = COND_OK;
    int last_presence = REDUNDANT_FAN_PRESENT;
    bool lost_reported = false;
};
struct redundant_fan_state {
    bool newer_form = false;
    redundant_fan_group groups[REDUNDANT_FAN_MAX];
    redundant_fan_traps traps[REDUNDANT_FAN_TRAPPED];
};

// Bus utilisation (sysutil.cpp).
constexpr int SYSUTIL_HISTORY = 60;   // one value per minute
struct sysutil_state {
    // PCI part.
    bool pci_first_call = true;
    std::vector<uint8_t> pci_buffer;          // the driver fills it at each poll
    bool pci_creating = true;                 // until the objects exist
    int pci_objects = 0;
    std::vector<busy_share> pci_history;      // pci_objects x SYSUTIL_HISTORY one-minute values
    int pci_ring = 0;
    time_t pci_last_sample = 0;
    // EISA part.
    bool eisa_first_poll = true;
    time_t eisa_start = 0, eisa_last_sample = 0;
    uint32_t eisa_supported = 0;
    int eisa_history[SYSUTIL_HISTORY] = {};
    int eisa_ring = 0, eisa_fill = 0;
};

// The temperature sensors (tempsensor.cpp).
constexpr int TEMPERATURE_TRAPPED = 20;   // sensors whose last condition is kept
struct temperature_state {
    int last[TEMPERATURE_TRAPPED];
    temperature_state() {
        for (int &c : last) c = COND_OK;
    }
};

// The thermal condition (thermal.cpp): the statuses whose changes raise
// traps.
enum thermal_watched { WATCH_TEMP, WATCH_SYSTEM_FANS, WATCH_CPU_FANS, WATCH_COUNT };
struct thermal_state {
    bool first_poll = true;
    bool evaluated = false;                      // the statuses have been recorded once
    int reported[WATCH_COUNT] = {-1, -1, -1};    // last reported statuses
    int component_marker = -1;
};

// The legacy fans (thermal_fan.cpp).
struct thermal_fan_state {
    bool first_poll = true;
};

struct health_state {
    health_devices devices;
    health_driver_vars vars;
    // The last condition each component reported; 0 while it has not.
    int component_condition[COMP_COUNT] = {};
    memory_layout_state memory_layout;
    // The poll in its order and the probes by probe_id; tests replace steps.
    std::vector<poll_step> poll_steps{health_poll_table().begin(), health_poll_table().end()};
    std::array<probe_step, PROBE_COUNT> probes = health_probe_table();
    int x_option = 0;             // -x: kept, never used
    bool objects_made = false;    // the first objects exist

    asr_module asr;
    corr_log_state correctable;
    crit_log_state critical;
    ftps_module ftps;
    event_log_state event_log;
    postmsg_state postmsg;
    power_conv_module power_conv;
    ps_module ps;
    redundant_fan_state redundant_fan;
    sysutil_state sysutil;
    temperature_state temperature;
    thermal_state thermal;
    thermal_fan_state thermal_fan;

    // What was last written of the objects that are written on change.
    kit_store objects{&obj_list, {&health_group()}, cat_packed_size};
};

// The one state of the process.
health_state &he();
// Makes the state as at start: frees every object of the list (the
// agent's), closes the driver's nodes and rebuilds the state.
void reset_health_state();
