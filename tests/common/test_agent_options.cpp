// The agent's state setters, the common options and the connection back-off.
#include <gtest/gtest.h>

#include <vector>

#include "common/agent.h"
#include "common/agentopts.h"
#include "common/backoff.h"
#include "agent_state.h"

// Calls the agent's state setters, its option handling and its connection back-off directly, with
// no agent process. Setters and options leave their outcome in the globals poll_period, set_state,
// trap_state and ignore_stop, so these tests begin with reset_agent_state. The back-off tests keep
// their state in a local connect_backoff and count calls of backoff_pass, so no real time passes.
TEST(AgentState, Setters) {
    reset_agent_state();
    EXPECT_EQ(set_poll_period(0), 0);
    EXPECT_EQ(poll_period, 1);
    EXPECT_EQ(set_poll_period(45), 0);
    EXPECT_EQ(poll_period, 45);
    EXPECT_EQ(set_poll_period(-3), -1);
    EXPECT_EQ(poll_period, 45);

    struct Case {
        int value;
        int result;
        int state_after;
    };
    // Each case starts from the state the one before left.
    const Case cases[] = {{5, -1, 0}, {-1, 0, -1}, {1, -1, -1}, {9999, -1, -1}, {0, 0, 0}};
    // Only 0 and -1 are taken as states. The 5 is refused and leaves 0; after -1 is stored, 1 and
    // 9999 are refused and leave -1, until 0 is stored again.
    for (const Case &c : cases) {
        EXPECT_EQ(set_trap_state(c.value), c.result) << c.value;
        EXPECT_EQ(trap_state, c.state_after) << c.value;
        EXPECT_EQ(set_set_state(c.value), c.result) << c.value;
        EXPECT_EQ(set_state, c.state_after) << c.value;
    }
}

TEST(AgentOptions, CommonOptionsMapOntoTheState) {
    struct Case {
        int opt;
        const char *arg;
        agent_opt_result result;
        int poll, sets, traps, ignore;
    };
    // Columns that an option does not touch show what reset_agent_state leaves: a poll period of
    // 30 and zeros. A refused argument has to leave them so as well.
    const Case cases[] = {
        {'p', "10", AGENT_OPT_DONE, 10, 0, 0, 0},
        {'p', "0", AGENT_OPT_DONE, 1, 0, 0, 0},
        {'p', " 7x", AGENT_OPT_DONE, 7, 0, 0, 0},
        {'p', "abc", AGENT_OPT_DONE, 1, 0, 0, 0},       // no digits: 0, made 1
        {'p', "-5", AGENT_OPT_BAD_POLL, 30, 0, 0, 0},
        {'s', "OK", AGENT_OPT_DONE, 30, 0, 0, 0},
        {'s', "NOT_OK", AGENT_OPT_DONE, 30, -1, 0, 0},
        {'s', "ok", AGENT_OPT_BAD_SET, 30, 0, 0, 0},    // only the exact text counts
        {'s', "maybe", AGENT_OPT_BAD_SET, 30, 0, 0, 0},
        {'t', "NOT_OK", AGENT_OPT_DONE, 30, 0, -1, 0},
        {'t', "OK ", AGENT_OPT_BAD_TRAP, 30, 0, 0, 0},
        {'i', nullptr, AGENT_OPT_DONE, 30, 0, 0, 1},
        {'h', nullptr, AGENT_OPT_USAGE, 30, 0, 0, 0},
        {'x', "1", AGENT_OPT_OTHER, 30, 0, 0, 0},
        {'?', nullptr, AGENT_OPT_OTHER, 30, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "-" << static_cast<char>(c.opt) << " " << (c.arg ? c.arg : ""));
        reset_agent_state();
        EXPECT_EQ(agent_common_option(c.opt, c.arg), c.result);
        EXPECT_EQ(poll_period, c.poll);
        EXPECT_EQ(set_state, c.sets);
        EXPECT_EQ(trap_state, c.traps);
        EXPECT_EQ(ignore_stop, c.ignore);
    }
}

TEST(AgentOptions, StateWordsAndNumbers) {
    EXPECT_EQ(state_word("OK"), 0);
    EXPECT_EQ(state_word("NOT_OK"), -1);
    // 9999 marks a word that is neither state, and the setters refuse that number. The longer word
    // shows that a matching beginning is not enough.
    EXPECT_EQ(state_word("NOT_OKAY"), 9999);
    EXPECT_EQ(state_word(nullptr), 9999);
    EXPECT_EQ(leading_int("  +12abc"), 12);
    EXPECT_EQ(leading_int("-4"), -4);
    EXPECT_EQ(leading_int(""), 0);
    // A number too large for an int is held at the largest int and does not wrap.
    EXPECT_EQ(leading_int("99999999999"), 2147483647);
}

// Skipped passes between two attempts: 1, 2, 3, ... up to the limit of
// 900 seconds' worth of poll periods.
TEST(ConnectBackoff, SkippedPassesGrowUpToTheLimit) {
    struct Case {
        int period;
        int limit;   // most passes skipped between two attempts
    };
    // The limit is 900 divided by the period, rounded down: 900 / 7 gives 128. A period of 1000
    // gives 0, so every pass attempts, and a period of 0 does the same without a division.
    const Case cases[] = {{30, 30}, {1, 900}, {7, 128}, {900, 1}, {1000, 0}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "poll period " << c.period);
        connect_backoff b;
        ASSERT_EQ(backoff_pass(&b, c.period), 1) << "the first pass attempts";
        std::vector<int> skipped;
        int run = 0;
        // Collects three gaps more than the limit, to see that the gap stops growing. The longest
        // case, period 1, takes about 409,000 passes, well under the guard of 1,000,000.
        for (int pass = 0; skipped.size() < static_cast<size_t>(c.limit) + 3; ++pass) {
            ASSERT_LT(pass, 1000000);
            if (backoff_pass(&b, c.period)) {
                skipped.push_back(run);
                run = 0;
            } else {
                ++run;
            }
        }
        for (size_t k = 0; k < skipped.size(); ++k)
            ASSERT_EQ(skipped[k], std::min<int>(static_cast<int>(k) + 1, c.limit)) << "gap " << k;
    }
}

TEST(ConnectBackoff, ResetMakesTheNextPassAttempt) {
    connect_backoff b;
    // Twenty passes attempt at 1, 3, 6, 10 and 15, so the gap has grown past one before the reset.
    // Afterwards the pattern starts again: attempt, skip one, attempt.
    for (int i = 0; i < 20; ++i) backoff_pass(&b, 30);
    ASSERT_GT(b.backoff, 1);
    backoff_reset(&b);
    EXPECT_EQ(backoff_pass(&b, 30), 1);
    EXPECT_EQ(backoff_pass(&b, 30), 0);
    EXPECT_EQ(backoff_pass(&b, 30), 1);
}
