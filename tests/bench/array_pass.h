// What both runs of the drive array benchmark share: the storage server's
// scenario, the agent's start over the simulated platform, one timed poll
// pass and the process's measures.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/sim/sim.h"

// Controllers of 8 buses of 16 positions, each with 16 logical drives.
constexpr int BUSES = 8, PER_BUS = 16, LDRIVES = 16;

// The controllers that hold `drives` drives.
int controllers_for(int drives);
// The scenario: `drives` drives spread over as few arx controllers as hold
// them, with storage boxes and logical drives; `reads` moves every counter.
nlohmann::json scenario(int drives, unsigned reads);
// The same controllers with nothing behind them: only what the simulated
// platform needs to find their nodes and answer the driver's version.
nlohmann::json bare_scenario(int drives);
// Replaces the scenario file at once.
void write_scenario(const std::string &path, const nlohmann::json &doc);

// Starts the agent's state over the simulated platform under `root` (its
// VLX_ROOT) with scenario `doc`, the arx nodes answered by `ioctl`, traps
// off. The scenario file is `root`/scenario.json.
void start_agent(const std::string &root, const nlohmann::json &doc, vlxsim::sim_ioctl_fn ioctl);

// This process's CPU time.
double cpu_ms();
// This process's peak RSS (getrusage).
long peak_rss_kb();
// A "kB" line of /proc/self/status ("VmRSS", "VmHWM"), -1 when not there.
long status_kb(const char *field);

// One poll pass: its CPU time and the files of the agent's directory it
// wrote.
struct pass_result {
    double cpu_ms;
    int files;
};
pass_result one_pass();
