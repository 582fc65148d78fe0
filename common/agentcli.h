// The agent's command line: the common options (-h, -p, -s, -t, -i,
// applied by agent_common_option), the agent's own options and the usage
// text, read by one option loop.
#pragma once

#include <span>

// One option of the agent's own. Own options are looked at before the
// common ones, so an agent may also give a common letter its own meaning.
struct agent_option {
    char letter;
    bool takes_arg;
    // 0 when taken; -1 refuses the start (apply logs why).
    int (*apply)(const char *arg);
};

// The lines the option loop logs; every format begins with the program name.
struct agent_option_texts {
    const char *no_option;           // started without any option ("%s")
    bool usage_after_no_option;      // the usage follows that line
    const char *bad_poll;            // -p below 0 ("%s")
    const char *bad_state;           // -s or -t neither OK nor NOT_OK ("%s", "set"/"trap", the text)
    const char *unknown;             // an unknown letter or a missing argument ("%s", the letter)
    bool unknown_as_returned;        // name getopt's '?' rather than the letter it met
};
// The coded lines: "Insufficient parameters  (PEER3001)", "Invalid polling
// rate  (PEER3002)", "Bad %s argument: %s  (PEER3005)", "Unknown command
// line option: %c  (PEER3022)"; the usage follows PEER3001.
extern const agent_option_texts coded_option_texts;
// The plain lines: "insufficient arguments" (no usage), "Bad poll time
// argument", "Bad %s argument: %s", "Unknown command line option: %c"
// naming the character getopt returned.
extern const agent_option_texts plain_option_texts;

// The eight usage lines of the common options (-p, -i, -s, -t) that follow
// "USAGE %s: ".
extern const std::span<const char *const> common_usage_lines;

struct agent_cmdline {
    std::span<const char *const> usage = common_usage_lines;  // after "USAGE %s: "
    std::span<const char *const> own_usage = {};              // lines after those
    std::span<const agent_option> own = {};
    bool needs_option = false;   // refuse to start with no option at all
    const char *after_no_option = nullptr;  // a line of the agent's own after that refusal
    const agent_option_texts *texts = &coded_option_texts;
};

// Writes "USAGE <program>: " and the usage lines on standard error.
void agent_usage(const agent_cmdline &cmd);
// The rule of `needs_option`: -1 after logging the refusal when the
// command line holds no option though one is needed, else 0. Also the first
// step of agent_read_options; an agent that does something between the two
// (a pause) calls it first itself.
int agent_has_options(const agent_cmdline &cmd, int argc);
// Reads the whole command line (getopt, from its start): own options,
// then the common ones. 0 when every option was taken; -1 when the start
// is refused: no option at all while one is needed, -h, a refused value,
// an unknown option. Refusals are logged as `texts` says.
int agent_read_options(const agent_cmdline &cmd, int argc, char **argv);
// True once -h ended the start: the usage asked for is no failure, and the
// agent then exits with 0.
bool agent_usage_asked();
