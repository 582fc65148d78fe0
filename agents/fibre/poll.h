// One poll of the fibre channel array agent and its failure counting.
#pragma once

#include <string>

constexpr const char *FCA_GROUP = "fca";
constexpr const char *STSYS_GROUP = "stsys";
constexpr int FCA_FAIL_LIMIT = 5;   // failed polls in a row that end the agent

// The registry root joined with "fca" and with "stsys".
std::string fca_dir();
std::string stsys_dir();

// The first poll, run at start: -1 when it failed, else 0.
int fca_first_poll();
// One poll: builds the tree at the first poll, rebuilds it after a change,
// then the trap-file housekeeping. 0, or -1 after the failed step's message.
int CreateFcaLists();

// Failed polls since start, and in a row (tests and messages).
int fca_fail_total();
int fca_fail_run();
// Back to the state before the first poll (tests).
void fca_poll_reset();
