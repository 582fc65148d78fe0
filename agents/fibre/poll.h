// One poll of the fibre channel array agent and its failure counting.
#pragma once

constexpr int FCA_FAIL_LIMIT = 5;   // failed polls in a row that end the agent

// The first poll, run at start: -1 when it failed, else 0.
int fca_first_poll();
// One poll, its steps in order: the tree built at the first poll and
// rebuilt after a change, the module rows, the trap-file housekeeping.
// 0, or -1 after the failed step's message.
int CreateFcaLists();

// Failed polls since start, and in a row (tests and messages).
int fca_fail_total();
int fca_fail_run();
