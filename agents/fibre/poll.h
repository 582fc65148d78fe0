// One poll of the fibre channel array agent and its failure counting.
#pragma once

#include <string>

constexpr const char *FCA_GROUP = "fca";
constexpr const char *STSYS_GROUP = "stsys";
constexpr int FCA_FAIL_LIMIT = 5;   // failed polls in a row that end the agent

// The registry root joined with "fca".
std::string fca_dir();

// The first poll, run at start: -1 when it failed, else 0.
int fca_first_poll();
// One poll, its steps in order: the tree built at the first poll and
// rebuilt after a change, the module rows, the trap-file housekeeping.
// 0, or -1 after the failed step's message.
int CreateFcaLists();

// Failed polls since start, and in a row (tests and messages).
int fca_fail_total();
int fca_fail_run();
// Back to the state before the first poll (tests).
void fca_poll_reset();
