// The command-line options that every agent has: -h, -p, -s, -t, -i. The
// option loop of common/agentcli.h hands the common letters to
// agent_common_option.
#pragma once

enum agent_opt_result {
    AGENT_OPT_DONE,       // handled
    AGENT_OPT_OTHER,      // not a common option: the agent's own
    AGENT_OPT_USAGE,      // -h: the agent prints its usage and ends the start
    AGENT_OPT_BAD_POLL,   // -p with a negative value
    AGENT_OPT_BAD_SET,    // -s with neither OK nor NOT_OK
    AGENT_OPT_BAD_TRAP,   // -t with neither OK nor NOT_OK
};

// "OK" gives 0, "NOT_OK" -1, any other text 9999 (refused by the setters).
int state_word(const char *text);
// The text's leading decimal number (blanks, an optional sign, digits);
// 0 when it has none.
int leading_int(const char *text);
// Applies one common option: -p to set_poll_period, -s to set_set_state,
// -t to set_trap_state, -i to ignore_stop.
agent_opt_result agent_common_option(int opt, const char *arg);
