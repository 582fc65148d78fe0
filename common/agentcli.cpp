/*
 * Reads an agent's command line in one getopt loop that offers each letter to the agent's own
 * options first and then to agent_common_option. An option takes effect as soon as it is met, so
 * those before a refused one stay applied. The wording of refusals comes from the text set the
 * agent chose. A flag shared by the file remembers -h, because the loop returns the same -1 for it
 * as for a refused start.
 */
#include "common/agentcli.h"

#include <getopt.h>

#include <string>

#include "common/agent.h"
#include "common/agentopts.h"
#include "common/log.h"

namespace {

bool usage_asked = false;

constexpr const char *usage_lines[] = {
    "  -p arg : Poll frequency (in seconds)\n",
    "  -i     : Ignore SMUX Peer stop message\n",
    "  -s arg : Configure MIB item 'sets':\n",
    "             OK     - enable sets\n",
    "             NOT_OK - disable sets\n",
    "  -t arg : Configure traps:\n",
    "             OK     - enable traps\n",
    "             NOT_OK - disable traps\n",
};

// Null sends the letter on to the common options; if two entries share a letter, the first one
// wins.
const agent_option *own_option(const agent_cmdline &cmd, int letter) {
    for (const agent_option &o : cmd.own)
        if (o.letter == letter) return &o;
    return nullptr;
}

// Own letters first, so that their argument rule wins over a common one.
std::string option_string(const agent_cmdline &cmd) {
    std::string s;
    for (const agent_option &o : cmd.own) {
        s += o.letter;
        // The colon tells getopt that the letter needs an argument: own letters x with one and y
        // without give "x:yhp:s:t:i".
        if (o.takes_arg) s += ':';
    }
    return s + "hp:s:t:i";
}

void log_refusal(const agent_option_texts &t, agent_opt_result r, const char *arg) {
    // The poll format takes the program name alone, while the state format also needs the word and
    // the argument, hence two calls.
    if (r == AGENT_OPT_BAD_POLL)
        log_printf(stderr, t.bad_poll, prog_name);
    else
        log_printf(stderr, t.bad_state, prog_name, r == AGENT_OPT_BAD_SET ? "set" : "trap", arg ? arg : "");
}

}  // namespace

const agent_option_texts coded_option_texts = {
    "%s: Insufficient parameters  (PEER3001)\n",
    true,
    "%s: Invalid polling rate  (PEER3002)\n",
    "%s: Bad %s argument: %s  (PEER3005)\n",
    "%s: Unknown command line option: %c  (PEER3022)\n",
    false,
};

const agent_option_texts plain_option_texts = {
    "%s: insufficient arguments\n",
    false,
    "%s: Bad poll time argument\n",
    "%s: Bad %s argument: %s\n",
    "%s: Unknown command line option: %c\n",
    true,
};

const std::span<const char *const> common_usage_lines = usage_lines;

bool agent_usage_asked() { return usage_asked; }

void agent_usage(const agent_cmdline &cmd) {
    log_printf(stderr, "USAGE %s: \n", prog_name);
    for (const char *line : cmd.usage) log_printf(stderr, "%s", line);
    for (const char *line : cmd.own_usage) log_printf(stderr, "%s", line);
}

int agent_has_options(const agent_cmdline &cmd, int argc) {
    // argc counts the program name, so 1 means that nothing was typed after it.
    if (!cmd.needs_option || argc > 1) return 0;
    log_printf(stderr, cmd.texts->no_option, prog_name);
    if (cmd.texts->usage_after_no_option) agent_usage(cmd);
    if (cmd.after_no_option) log_printf(stderr, "%s", cmd.after_no_option);
    return -1;
}

int agent_read_options(const agent_cmdline &cmd, int argc, char **argv) {
    if (agent_has_options(cmd, argc) != 0) return -1;
    const agent_option_texts &t = *cmd.texts;
    const std::string letters = option_string(cmd);
    opterr = 0;  // an unknown option has a line of its own
    optind = 0;  // a full restart of getopt's scan
    int c;
    while ((c = getopt(argc, argv, letters.c_str())) != -1) {
        if (const agent_option *own = own_option(cmd, c)) {
            if (own->apply(optarg) != 0) return -1;
            continue;
        }
        const agent_opt_result r = agent_common_option(c, optarg);
        if (r == AGENT_OPT_DONE) continue;
        if (r == AGENT_OPT_USAGE) {
            usage_asked = true;
            agent_usage(cmd);
            return -1;
        }
        if (r != AGENT_OPT_OTHER) {
            log_refusal(t, r, optarg);
            return -1;
        }
        // The option string has no leading colon, so getopt returns '?' both for an unknown letter
        // and for a missing argument, and leaves the letter in optopt. After an unknown -z the
        // coded texts name z and the plain ones '?'.
        log_printf(stderr, t.unknown, prog_name, c == '?' && !t.unknown_as_returned ? optopt : c);
        agent_usage(cmd);
        return -1;
    }
    return 0;
}
