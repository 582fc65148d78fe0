// An agent's poll as a table of named steps, run in table order.
#pragma once

#include <span>

struct poll_step {
    const char *name;
    int (*run)();
    bool (*due)() = nullptr;       // null: every poll; else the step runs when due() is true
    bool result_ignored = false;   // a failure neither ends nor fails the poll
};

// How a table reads its steps' results.
struct poll_rules {
    bool (*failed)(int rc) = nullptr;  // null: any nonzero result is a failure
    bool run_all = false;              // false: the first failure ends the poll; true: every
                                       // step runs and a failure fails the poll at its end
};

// Runs the steps that are due: 0, or -1 when a step failed.
int run_poll_steps(std::span<const poll_step> steps, const poll_rules &rules = {});
// The name of the first step that failed the last run of steps; null when
// none failed.
const char *poll_failed_step();
// One poll that never overlaps the next: the alarm is off while the steps
// run and armed again with poll_period only after a poll in which none
// failed. 0 or -1.
int run_poll(std::span<const poll_step> steps, const poll_rules &rules = {});
