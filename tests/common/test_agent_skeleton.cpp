// The agent skeleton that every agent is built on: the option loop with an
// agent's own options, the group directory, the poll table, the poll
// frequency item and the module rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/agent.h"
#include "common/agentcli.h"
#include "common/agentgroup.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/osmodule.h"
#include "common/paths.h"
#include "common/pollfreq.h"
#include "common/polltable.h"
#include "mib/catalogue.h"
#include "agent_state.h"
#include "set_payload.h"
#include "tmp_root.h"

// Runs the shared agent code in process and checks what it leaves behind: return codes, captured
// stderr, global settings, directory contents, the time left on the alarm and object files read
// back. The command line tests go through read(), which turns a list of strings into an argv,
// while the option handlers note their calls in file-level variables. The poll table tests work
// the same way, with step functions that append their number to ran. These variables and the
// agent's own globals outlive a test, so the fixtures reset them around each one. The object tests
// also need their group directory created before any object is put in it.
queue_t obj_list = nullptr;

namespace {

// An agent with its own -x N, -d TEXT (refusing "bad") and -a, and its
// own meaning of the common letter -s.
int x_value = 0;
// Set even when take_d refuses the value, so a case can tell a handler that refused from one that
// was never called.
std::string d_text;
// A count and not a flag, so that a repeated option shows: "-a -d on -a" must end at 2.
int a_seen = 0;
int own_s_calls = 0;
int take_x(const char *arg) {
    x_value = std::atoi(arg);
    return 0;
}
int take_d(const char *arg) {
    d_text = arg;
    // -1 is how a handler refuses its argument. In the "-d bad -p 5" case it ends the option loop,
    // so the poll period stays at 30.
    return d_text == "bad" ? -1 : 0;
}
int take_a(const char *) {
    ++a_seen;
    return 0;
}
int take_s(const char *) {
    ++own_s_calls;
    return 0;
}

// The middle field says whether the letter takes an argument. That is why -x as the last word is
// an error, while -a can stand directly before -d.
constexpr agent_option own[] = {{'x', true, take_x}, {'d', true, take_d}, {'a', false, take_a}};
constexpr agent_option own_with_s[] = {{'s', true, take_s}};
constexpr const char *own_usage[] = {"  -d arg : Configure debug\n"};

struct run_result {
    int rc;
    std::string err;
};

// Puts the program name at index 0 and a null pointer behind the last argument, as in the argv of
// main; the null is not part of the count passed on. The argv entries point into the strings of
// args, which is therefore taken by value: the buffers are writable and live until the call has
// returned.
run_result read(const agent_cmdline &cmd, std::vector<std::string> args) {
    args.insert(args.begin(), "testagent");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    // The result is stored first, because the captured text is complete only after the call has
    // finished.
    const int rc = agent_read_options(cmd, static_cast<int>(args.size()), argv.data());
    return {rc, testing::internal::GetCapturedStderr()};
}

bool has(const std::string &log, const std::string &line) { return log.find(line) != std::string::npos; }

class AgentCmdline : public testing::Test {
protected:
    void SetUp() override {
        // Log lines begin with this name, and the expected texts below contain it.
        prog_name = "testagent";
        reset_agent_state();
        x_value = 0;
        d_text.clear();
        a_seen = 0;
        own_s_calls = 0;
    }
    void TearDown() override { reset_agent_state(); }
};

}  // namespace

TEST_F(AgentCmdline, OwnAndCommonOptionsInOneLoop) {
    const agent_cmdline cmd = {.own_usage = own_usage, .own = own};
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char *logged;   // "" : nothing logged
        int x, poll;
        const char *d;
        int a;
    };
    // Where a case is refused, the values show how far the loop came: with "-p -1 -x 3" x_value is
    // still 0, because the bad -p ended the loop before -x was reached.
    const Case cases[] = {
        {{}, 0, "", 0, 30, "", 0},
        {{"-x", "7", "-p", "12"}, 0, "", 7, 12, "", 0},
        {{"-a", "-d", "on", "-a"}, 0, "", 0, 30, "on", 2},
        {{"-d", "bad", "-p", "5"}, -1, "", 0, 30, "bad", 0},        // refused by the agent: no later option
        {{"-p", "-1", "-x", "3"}, -1, "testagent: Invalid polling rate  (PEER3002)\n", 0, 30, "", 0},
        {{"-t", "yes"}, -1, "testagent: Bad trap argument: yes  (PEER3005)\n", 0, 30, "", 0},
        {{"-q"}, -1, "testagent: Unknown command line option: q  (PEER3022)\n", 0, 30, "", 0},
        {{"-x"}, -1, "testagent: Unknown command line option: x  (PEER3022)\n", 0, 30, "", 0},
        {{"-h", "-x", "4"}, -1, "USAGE testagent: \n", 0, 30, "", 0},
    };
    for (const Case &c : cases) {
        std::string all;
        for (const std::string &a : c.args) all += a + " ";
        SCOPED_TRACE(all);
        // The fixture ran SetUp once for the whole test, but each case expects the defaults.
        // Without this call the 7 and 12 of the second case would still stand in the third, which
        // expects 0 and 30.
        SetUp();
        const run_result r = read(cmd, c.args);
        EXPECT_EQ(r.rc, c.rc);
        // An empty text needs the exact comparison, since has() finds an empty string in any log
        // and could not fail.
        if (*c.logged) {
            EXPECT_TRUE(has(r.err, c.logged)) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(x_value, c.x);
        EXPECT_EQ(poll_period, c.poll);
        EXPECT_EQ(d_text, c.d);
        EXPECT_EQ(a_seen, c.a);
    }
}

TEST_F(AgentCmdline, UsageHasTheCommonLinesThenTheAgentsOwn) {
    const agent_cmdline cmd = {.own_usage = own_usage, .own = own};
    const run_result r = read(cmd, {"-h"});
    ASSERT_EQ(r.rc, -1);
    size_t at = r.err.find("USAGE testagent: \n");
    ASSERT_NE(at, std::string::npos) << r.err;
    // Each search starts where the previous line was found, so a line that is present but out of
    // order counts as missing.
    for (const char *line : common_usage_lines) {
        const size_t next = r.err.find(line, at);
        ASSERT_NE(next, std::string::npos) << line;
        at = next;
    }
    EXPECT_NE(r.err.find("  -d arg : Configure debug\n", at), std::string::npos) << "after the common lines";
    // An unknown option writes the usage as well.
    EXPECT_TRUE(has(read(cmd, {"-z"}).err, "  -d arg : Configure debug\n"));
}

TEST_F(AgentCmdline, OwnOptionTakesACommonLetterOver) {
    const agent_cmdline cmd = {.own = own_with_s};
    // take_s ignores its argument, so any word will do. NOT_OK has to reach the common -t, which
    // turns trap_state to -1.
    const run_result r = read(cmd, {"-s", "anything", "-t", "NOT_OK"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(own_s_calls, 1);
    EXPECT_EQ(set_state, 0) << "the common -s did not run";
    EXPECT_EQ(trap_state, -1) << "the other common options still apply";
}

TEST_F(AgentCmdline, NoOptionAtAll) {
    struct Case {
        const char *what;
        agent_cmdline cmd;
        int rc;
        std::vector<std::string> lines;   // in this order; none: nothing logged
    };
    const Case cases[] = {
        {"not needed", {}, 0, {}},
        {"needed, coded texts", {.needs_option = true}, -1,
         {"testagent: Insufficient parameters  (PEER3001)\n", "USAGE testagent: \n"}},
        {"needed, with a line of the agent's own", {.needs_option = true, .after_no_option = " more \n"}, -1,
         {"testagent: Insufficient parameters  (PEER3001)\n", "USAGE testagent: \n", " more \n"}},
        {"needed, plain texts", {.needs_option = true, .texts = &plain_option_texts}, -1,
         {"testagent: insufficient arguments\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list leaves an argument count of 1, the program name alone.
        const run_result r = read(c.cmd, {});
        EXPECT_EQ(r.rc, c.rc);
        size_t at = 0;
        for (const std::string &line : c.lines) {
            const size_t next = r.err.find(line, at);
            ASSERT_NE(next, std::string::npos) << line << " in " << r.err;
            at = next;
        }
        if (c.lines.empty()) {
            EXPECT_EQ(r.err, "");
        }
        // The two sets of texts are told apart by address, and only the coded one is followed by
        // the usage.
        if (c.cmd.texts == &plain_option_texts) {
            EXPECT_FALSE(has(r.err, "USAGE")) << "no usage";
        }
        testing::internal::CaptureStderr();
        // The count of 2 stands for the program name and one option, which satisfies even the
        // commands that need an option.
        EXPECT_EQ(agent_has_options(c.cmd, 2), 0) << "one option is enough";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(AgentCmdline, PlainTexts) {
    const agent_cmdline cmd = {.texts = &plain_option_texts};
    struct Case {
        std::vector<std::string> args;
        const char *logged;
    };
    const Case cases[] = {
        {{"-p", "-3"}, "testagent: Bad poll time argument\n"},
        {{"-s", "maybe"}, "testagent: Bad set argument: maybe\n"},
        {{"-t", "ok"}, "testagent: Bad trap argument: ok\n"},
        {{"-q"}, "testagent: Unknown command line option: ?\n"},   // the character getopt returned
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        const run_result r = read(cmd, c.args);
        EXPECT_EQ(r.rc, -1);
        EXPECT_TRUE(has(r.err, c.logged)) << r.err;
        // The coded texts end in a PEER number, so its absence shows that none of them got mixed
        // in.
        EXPECT_FALSE(has(r.err, "PEER")) << r.err;
    }
}

namespace {

class AgentGroup : public TmpRoot {
protected:
    void SetUp() override {
        TmpRoot::SetUp();
        // Asked after the base SetUp, since the registry root has to lie under the temporary root.
        reg = registry_root();
    }
    // Makes the parent directories as well, so a test can put a file into a group directory before
    // create() has run.
    void file(const std::string &path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "x";
    }
    std::string reg;
};

}  // namespace

TEST_F(AgentGroup, PathsAreUnderTheRegistryRoot) {
    agent_group g("health");
    // A search from the end limited to position 0 can match only at the start of the string, so
    // this tests for a prefix.
    EXPECT_EQ(g.dir().rfind(root, 0), 0u) << g.dir();
    EXPECT_EQ(g.dir(), reg + "/health");
    EXPECT_EQ(g.path("fan.3"), reg + "/health/fan.3");
}

TEST_F(AgentGroup, FreshCreateRemovesAnEarlierRunsFiles) {
    agent_group g("grp");
    file(g.path("old"));
    g.create();
    EXPECT_TRUE(std::filesystem::is_directory(g.dir()));
    EXPECT_FALSE(std::filesystem::exists(g.path("old")));

    agent_group kept("shared");
    file(kept.path("other_agents"));
    kept.create(false);
    EXPECT_TRUE(std::filesystem::exists(kept.path("other_agents"))) << "not fresh: files stay";
}

TEST_F(AgentGroup, RemoveUndoesOnlyWhatThisProcessCreated) {
    agent_group refused("grp");
    // Here the directory comes from file() and not from create(), so remove() cannot go by the
    // existence of the directory alone.
    file(refused.path("running_agents_file"));
    refused.remove();
    EXPECT_TRUE(std::filesystem::exists(refused.path("running_agents_file")))
        << "a start refused before create leaves the directory alone";

    agent_group g("grp");
    g.create();
    file(g.path("obj"));
    g.remove(true);
    EXPECT_TRUE(std::filesystem::exists(g.path("obj"))) << "only when empty: it holds an entry";
    std::filesystem::remove(g.path("obj"));
    // The attempt that found the directory occupied must not use up the right to remove it: the
    // same call succeeds once the entry is gone.
    g.remove(true);
    EXPECT_FALSE(std::filesystem::exists(g.dir()));

    g.create();
    file(g.path("obj"));
    // Without the argument the directory goes together with what is in it.
    g.remove();
    EXPECT_FALSE(std::filesystem::exists(g.dir()));
    EXPECT_TRUE(std::filesystem::is_directory(reg)) << "the registry root stays";
}

namespace {

// Numbers of the steps in the order they were called, which shows both skipped steps and an early
// end.
std::vector<int> ran;
// Read by a step when it is called, so a single table serves all cases and a case only has to fill
// in this array.
int results[4];
// Only index 1 matters to the table, because the second step is the one with a due function.
bool due[4];

// The step functions take no argument, so the number is a template parameter: each value gives a
// separate function with its own slot in results.
template <int I>
int step() {
    ran.push_back(I);
    return results[I];
}
template <int I>
bool step_due() {
    return due[I];
}

// A step without a due function runs in every poll that reaches it. The last field marks a step
// whose result is ignored: the fourth may return -1 and the poll still gives 0.
poll_step steps[] = {
    {"first", step<0>},
    {"second", step<1>, step_due<1>},
    {"third", step<2>},
    {"fourth", step<3>, nullptr, true},
};

// The reverse of the default test, under which 0 is success and both 5 and -1 are failures.
bool board_failed(int rc) { return rc == 0; }

class PollTable : public testing::Test {
protected:
    void SetUp() override {
        ran.clear();
        std::fill(std::begin(due), std::end(due), true);
    }
    void TearDown() override {
        // Cancels an alarm that is still pending; its signal would by default end the whole test
        // process.
        alarm(0);
        reset_agent_state();
    }
};

}  // namespace

TEST_F(PollTable, StepsResultsAndRules) {
    const poll_rules board = {board_failed, true};
    struct Case {
        const char *what;
        poll_rules rules;
        int results[4];
        bool second_due;
        int rc;
        std::vector<int> ran;
    };
    // With the default rules {0, 5, 0, 0} stops at the second step, so ran is {0, 1} and the
    // result -1. With the run-all rule {-1, 0, -1, 0} still calls all four steps, and the failures
    // only show in the final -1.
    const Case cases[] = {
        {"all good", {}, {0, 0, 0, 0}, true, 0, {0, 1, 2, 3}},
        {"a step not due is passed over", {}, {0, 0, 0, 0}, false, 0, {0, 2, 3}},
        {"the first failure ends the poll", {}, {0, 5, 0, 0}, true, -1, {0, 1}},
        {"a failure of a step not due counts for nothing", {}, {0, -1, 0, 0}, false, 0, {0, 2, 3}},
        {"an ignored result", {}, {0, 0, 0, -1}, true, 0, {0, 1, 2, 3}},
        {"run all: every step runs, the poll fails", {nullptr, true}, {-1, 0, -1, 0}, true, -1, {0, 1, 2, 3}},
        {"board results: 1, 2 and -1 are done", board, {1, 2, -1, 0}, true, 0, {0, 1, 2, 3}},
        {"board results: 0 fails, later steps run", board, {1, 0, 1, 1}, true, -1, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ran.clear();
        std::copy(std::begin(c.results), std::end(c.results), results);
        due[1] = c.second_due;
        EXPECT_EQ(run_poll_steps(steps, c.rules), c.rc);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST_F(PollTable, PollRearmsTheAlarmOnlyAfterSuccess) {
    set_poll_period(23);
    std::fill(std::begin(results), std::end(results), 0);
    // A long alarm set beforehand makes the three outcomes distinct: 23 when it was re-armed,
    // about 500 when it was left alone and 0 when it was switched off. alarm(0) both reads the
    // remaining seconds and cancels the timer.
    alarm(500);
    EXPECT_EQ(run_poll(steps), 0);
    EXPECT_EQ(alarm(0), 23u);
    // The third step has no due function and its result counts, so this alone fails the poll.
    results[2] = -1;
    alarm(500);
    EXPECT_EQ(run_poll(steps), -1);
    EXPECT_EQ(alarm(0), 0u) << "off after a failed poll";
}

namespace {

// A misc object of the board's group: the poll frequency at item 3,
// accepted from 1 to 60, the alarm re-armed at once.
constexpr const mib_cat_kind *misc_kind = mib_cat_kind_find("crqb", "misc");
// Looked up by name at compile time. The assertion after it stops the build if the catalogue ever
// moves the item to another index.
constexpr int MISC_POLL_FREQ = mib_cat_item_index(*misc_kind, "vrnSm2OsCommonPollFreq");
static_assert(MISC_POLL_FREQ == 3);
int traced = 0;
void trace() { ++traced; }
// Declared ahead of the spec because the two refer to each other: the spec holds a pointer to this
// function, and the function hands the spec to poll_freq_set.
int misc_action(int phase, mib_obj *, mib_item *item, const void *value, int len);
constexpr poll_freq_spec misc_spec = {misc_kind, MISC_POLL_FREQ, 1, 60, true, trace, misc_action};
int misc_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    return poll_freq_set(misc_spec, phase, item, value, len);
}

class AgentObjects : public TmpRoot {
protected:
    void SetUp() override {
        TmpRoot::SetUp();
        group.create();
        traced = 0;
        reset_agent_state();
    }
    void TearDown() override {
        alarm(0);
        // The list is a global and would carry this test's objects into the next one. It is
        // emptied while the base fixture is still set up.
        delete_obj(&obj_list, nullptr, 0);
        reset_agent_state();
        TmpRoot::TearDown();
    }
    // Reads the item from the object's file and not from the object in memory. If no image can be
    // read the result is INT32_MIN, a value that no case expects. The image belongs to the caller,
    // so it is freed here.
    int32_t file_int(const char *file, int item) {
        mib_obj *img = read_obj(group.path(file).c_str());
        if (!img) return INT32_MIN;
        const int32_t v = obj_get_int(img, item);
        std::free(img);
        return v;
    }
    agent_group group{"crqb"};
};

}  // namespace

TEST_F(AgentObjects, ObjectHoldsThePollPeriodAndOnlyItsItemIsSettable) {
    set_poll_period(7);
    mib_obj *o = poll_freq_obj_create(misc_spec, group.path("misc").c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, find_obj(&obj_list, 0, "crqb/misc")) << "in obj_list";
    EXPECT_EQ(obj_get_int(o, MISC_POLL_FREQ), 7);
    // The callback word marks a settable item, so the items before the poll frequency must have 0
    // there.
    for (int i = 0; i < MISC_POLL_FREQ; ++i) EXPECT_EQ(obj_items(o)[i].callback_word, 0u) << i;
    EXPECT_NE(obj_items(o)[MISC_POLL_FREQ].callback_word, 0u);
    // The object took the 7 when it was created; a later change of the period is brought into it
    // by poll_freq_store.
    set_poll_period(9);
    poll_freq_store(misc_spec, o);
    EXPECT_EQ(obj_get_int(o, MISC_POLL_FREQ), 9);

    // A copy of the settable item in which only the index differs. The value 10 lies within 1 to
    // 60, so the refusal has to come from the index.
    mib_item other = obj_items(o)[MISC_POLL_FREQ];
    other.item_index = 2;
    const int32_t v = 10;
    EXPECT_EQ(misc_action(2, o, &other, &v, 4), -1) << "another item";
    EXPECT_EQ(poll_period, 9);
}

TEST_F(AgentObjects, SetsWithinTheRangeBecomeThePollPeriodAtOnce) {
    ASSERT_NE(poll_freq_obj_create(misc_spec, group.path("misc").c_str()), nullptr);
    struct Case {
        int32_t value;
        int rc;
    };
    // Both ends of the range are accepted, and their neighbours 0 and 61 are refused.
    const Case cases[] = {{10, 0}, {1, 0}, {60, 0}, {0, -1}, {61, -1}, {-5, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        set_poll_period(30);
        alarm(400);
        traced = 0;
        // The third argument is the phase: 1 only tests the value and 2 applies it. Both must give
        // the same answer for the same value.
        EXPECT_EQ(agent_set_int("crqb/misc", MISC_POLL_FREQ, 1, c.value), c.rc);
        EXPECT_EQ(poll_period, 30) << "the test phase changes nothing";
        EXPECT_EQ(agent_set_int("crqb/misc", MISC_POLL_FREQ, 2, c.value), c.rc);
        EXPECT_EQ(traced, 2) << "traced at each call";
        const unsigned left = alarm(0);
        if (c.rc == 0) {
            EXPECT_EQ(poll_period, c.value);
            EXPECT_EQ(left, unsigned(c.value)) << "re-armed with the new period";
            EXPECT_EQ(file_int("misc", MISC_POLL_FREQ), c.value) << "the file shows it";
        } else {
            EXPECT_EQ(poll_period, 30);
            // An accepted period could leave at most 60 seconds, so more than 390 means that the
            // alarm of 400 is still the one running.
            EXPECT_GT(left, 390u) << "the running alarm keeps its time";
        }
    }
}

TEST_F(AgentObjects, WithoutAnActionTheItemIsNotSettable) {
    constexpr const mib_cat_kind *fca_misc = mib_cat_kind_find("fca", "misc");
    constexpr int item = mib_cat_item_index(*fca_misc, "vrnFcaOsCommonPollFreq");
    // The range would admit the 10 tried below, so the refusal comes from the null action at the
    // end of the spec.
    constexpr poll_freq_spec spec = {fca_misc, item, 1, INT32_MAX, false, nullptr, nullptr};
    agent_group fca("fca");
    fca.create();
    mib_obj *o = poll_freq_obj_create(spec, fca.path("misc").c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(obj_get_int(o, item), 30);
    EXPECT_EQ(agent_set_int("fca/misc", item, 1, 10), -1) << "read-only in the file";
}

TEST_F(AgentObjects, ModuleRowsInTwoGroupsLayouts) {
    constexpr const mib_cat_kind *crqb_common = mib_cat_kind_find("crqb", "common");
    constexpr const mib_cat_kind *se_common = mib_cat_kind_find("stdeq", "common");
    const unsigned char date[7] = {0x07, 0xCE, 1, 23, 0, 0, 0};
    struct Case {
        const mib_cat_kind *kind;
        const char *path;
        unsigned data_size;
        const char *version;
        // Built with an explicit length where it holds NULs, since conversion from a plain literal
        // would stop at the first one.
        std::string version_bytes;   // the whole item
        int date_at, purpose_at;
    };
    agent_group stdeq("stdeq");
    stdeq.create();
    // The version item has 7 bytes in the first layout and 6 in the second: "5.0.0" is filled up
    // with two NULs, and "1234567890" is cut to "123456". The date accordingly starts at 267 or
    // 266, and the purpose follows 7 bytes later in both.
    const Case cases[] = {
        {crqb_common, "common.1", 0, "5.0.0", std::string("5.0.0\0\0", 7), 267, 274},
        {se_common, "common.1", 532, "1234567890", "123456", 266, 273},   // fills the item, no NUL
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind->dir);
        const std::string path = agent_group(c.kind->dir).path(c.path);
        mib_obj *m = os_module_create(*c.kind, path.c_str(), c.data_size,
                                      {1, "An agent", c.version, date, "To watch."});
        ASSERT_NE(m, nullptr);
        // The checks below look at the image read back from the file, so the values go out through
        // log_data first.
        ASSERT_EQ(log_data(m), 0);
        mib_obj *img = read_obj(path.c_str());
        ASSERT_NE(img, nullptr);
        const mib_item *it = obj_items(img);
        EXPECT_EQ(img->index_len, 1);
        EXPECT_EQ(obj_get_int(img, 0), 1);
        EXPECT_STREQ(static_cast<const char *>(item_value(&it[1])), "An agent");
        // Taken over the full width of the item, because the second layout has no NUL at which a
        // string could end.
        EXPECT_EQ(std::string(static_cast<const char *>(item_value(&it[2])), it[2].max_size), c.version_bytes);
        const auto *d = static_cast<const unsigned char *>(item_value(&it[3]));
        EXPECT_EQ(d - obj_data(img), c.date_at);
        // Compared as seven raw bytes, since the date contains zeros at which a string comparison
        // would stop.
        EXPECT_EQ(std::vector<unsigned char>(d, d + 7), std::vector<unsigned char>(date, date + 7));
        EXPECT_EQ(it[3].cur_len, 7);
        EXPECT_EQ(static_cast<const unsigned char *>(item_value(&it[4])) - obj_data(img), c.purpose_at);
        EXPECT_STREQ(static_cast<const char *>(item_value(&it[4])), "To watch.");
        std::free(img);
    }
    EXPECT_EQ(os_module_create(*misc_kind, group.path("misc").c_str(), 0, {0, "", "", nullptr, ""}), nullptr)
        << "not a module table";
}
