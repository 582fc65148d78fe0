// The drive array agent's own objects and process frame: the misc object
// with the overall condition and the poll-frequency set, the start-up's
// options, directories and helper programs, and the stop that leaves the
// fibre channel agent's storage-system files alone.
#include <unistd.h>

#include <filesystem>

#include "agents/array/misc.h"
#include "array_fixture.h"
#include "common/catobj.h"
#include "common/registry.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "set_payload.h"

namespace fs = std::filesystem;

namespace {

// Runs the agent's functions inside the test process. Its settings, such as the poll period, are
// globals that outlive a test, so SetUp puts the name and a period of 30 back each time. The
// helpers read the misc object from its file, so tests check what other programs would see, not
// the agent's memory.
class ArrayAgent : public ArrayTest {
protected:
    void SetUp() override {
        ArrayTest::SetUp();
        prog_name = "arraywatchd";
        set_poll_period(30);
    }
    mib_obj *misc_file() { return read_obj((arx_dir() + "/misc").c_str()); }
    int misc_value(int item) {
        mib_obj *o = misc_file();
        // -999 stands for a missing object; it is outside the values these tests expect, so a
        // comparison fails instead of crashing.
        if (!o) return -999;
        int v = obj_get_int(o, item);
        std::free(o);
        return v;
    }
    // Phase 1 only tests a set and phase 2 carries it out; item 3 is the poll frequency.
    int set_poll_freq(int phase, int32_t value, int item = 3) { return agent_set_int("arx/misc", item, phase, value); }
    int start(std::vector<std::string> args) {
        args.insert(args.begin(), "arraywatchd");
        std::vector<char *> argv;
        // The pointers go into args itself, so they are taken after the program name is inserted,
        // which may move the strings.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Makes getopt start afresh; otherwise a second start in the same process would go on from
        // where the last one stopped.
        optind = 0;
        testing::internal::CaptureStderr();
        int rc = init_agent(int(args.size()), argv.data());
        log_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string log_;
};

// The object is written into an existing directory, so the test makes it first. The 16 data bytes
// are four 4-byte integers, and only the poll frequency may be written. With no controllers
// present the condition is 2.
TEST_F(ArrayAgent, MiscObjectHoldsRevisionConditionAndPollPeriod) {
    make_dirs(arx_dir().c_str(), 1);
    set_poll_period(45);
    ASSERT_EQ(do_misc(), 0);
    mib_obj *o = misc_file();
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "arx/misc");
    EXPECT_EQ(o->index_len, 0);
    EXPECT_EQ(o->data_size, 16u);
    ASSERT_EQ(o->item_count, 4u);
    const char *names[] = {"vrnDaMibRevMajor", "vrnDaMibRevMinor", "vrnDaMibCondition", "vrnDaOsCommonPollFreq"};
    const int values[] = {1, 17, 2, 45};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(obj_items(o)[i].name, names[i]);
        EXPECT_EQ(obj_items(o)[i].type, SIGNED);
        EXPECT_EQ(obj_items(o)[i].access, i == 3 ? RDWR : RD) << names[i];
        EXPECT_EQ(obj_get_int(o, i), values[i]) << names[i];
    }
    std::free(o);
    // A later poll finds the object and writes the new period.
    set_poll_period(50);
    ASSERT_EQ(do_misc(), 0);
    EXPECT_EQ(misc_value(3), 50);
}

TEST_F(ArrayAgent, OverallConditionIsTheWorstControllerCondition) {
    make_dirs(arx_dir().c_str(), 1);
    struct Case {
        std::vector<std::pair<int, uint8_t>> slots;
        int want;
    };
    const Case cases[] = {
        {{}, COND_OK},
        {{{0, 2}, {5, 2}}, COND_OK},
        {{{1, 1}}, COND_OK},                      // other counts as nothing
        {{{2, 2}, {3, 3}}, COND_DEGRADED},
        {{{0, 3}, {7, 4}, {13, 2}}, COND_FAILED},
        {{{13, 4}, {0, 3}}, COND_FAILED},
    };
    for (const Case &c : cases) {
        // Cleared for each case, since a slot filled by an earlier one would still count towards
        // the worst.
        std::memset(arx().ctlr_condition, 0, sizeof arx().ctlr_condition);
        for (auto [slot, cond] : c.slots) arx().ctlr_condition[slot] = cond;
        ASSERT_EQ(do_misc(), 0);
        EXPECT_EQ(misc_value(2), c.want) << c.slots.size();
    }
    // Values outside the valid conditions are refused at both ends. The file still holds the
    // result of the last case above, which shows that neither call wrote to it.
    EXPECT_EQ(set_mib_condition(5), -1);
    EXPECT_EQ(set_mib_condition(0), -1);
    EXPECT_EQ(misc_value(2), COND_FAILED) << "a refused condition is not stored";
}

// No do_misc has run, so there is no misc object to store into, and even the valid condition 2
// gives -1.
TEST_F(ArrayAgent, ConditionWithoutTheObjectIsRefused) { EXPECT_EQ(set_mib_condition(2), -1); }

TEST_F(ArrayAgent, PollFrequencySets) {
    make_dirs(arx_dir().c_str(), 1);
    ASSERT_EQ(do_misc(), 0);
    struct Case {
        const char *what;
        int32_t value;
        int item;
        int rc;
        int period_after;
    };
    const Case cases[] = {
        {"forty-five seconds", 45, 3, 0, 45},
        {"one second", 1, 3, 0, 1},
        {"zero", 0, 3, -1, 30},
        {"negative", -5, 3, -1, 30},
        {"another item", 45, 2, -1, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both the variable and the file return to 30 before each case, so a refused set can be
        // told from one that left an earlier case's value.
        set_poll_period(30);
        ASSERT_EQ(do_misc(), 0);
        // A long alarm serves as a marker: alarm(0) later returns the seconds left. After an
        // accepted set of 45 at most 45 remain; after a refused one nearly all 400 do.
        alarm(400);
        EXPECT_EQ(set_poll_freq(1, c.value, c.item), c.rc);
        EXPECT_EQ(poll_period, 30) << "the test phase changes nothing";
        EXPECT_EQ(set_poll_freq(2, c.value, c.item), c.rc);
        EXPECT_EQ(poll_period, c.period_after);
        EXPECT_EQ(misc_value(3), c.period_after) << "the file shows the period";
        const unsigned left = alarm(0);
        if (c.rc == 0) EXPECT_LE(left, unsigned(c.value)) << "the alarm is armed with the new period";
        else EXPECT_GT(left, 390u) << "a refused set leaves the alarm alone";
    }
}

TEST_F(ArrayAgent, StopRemovesItsFilesAndLeavesTheFibreAgentsOnes) {
    make_dirs(arx_dir().c_str(), 1);
    make_dirs(stsys_dir().c_str(), 1);
    ASSERT_EQ(start({"-p", "30"}), 0) << log_;
    ASSERT_EQ(do_misc(), 0);
    constexpr const mib_cat_kind *box = mib_cat_kind_find("stsys", "ss");
    // Created through obj_list, so the agent knows this file as its own. The foreign file below is
    // written directly and is in no list, which is the difference the stop has to respect.
    mib_obj *ours = cat_create_obj(&obj_list, *box, (stsys_dir() + "/ss.1.1").c_str());
    ASSERT_NE(ours, nullptr);
    log_data(ours);
    const std::string foreign = stsys_dir() + "/ss.9.1";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the stop.
    std::ofstream(foreign) << "x";
    agent_stop();
    EXPECT_FALSE(fs::exists(arx_dir()));
    EXPECT_FALSE(fs::exists(stsys_dir() + "/ss.1.1"));
    EXPECT_TRUE(fs::exists(foreign)) << "the fibre channel agent's file stays";

    // Second round without the foreign file: the start makes the directories again, and the stop
    // can now remove the storage-system one because nothing is left in it.
    fs::remove(foreign);
    ASSERT_EQ(start({"-p", "30"}), 0);
    agent_stop();
    EXPECT_FALSE(fs::exists(stsys_dir())) << "an empty storage-system directory goes";
}

TEST_F(ArrayAgent, StartUpOptions) {
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char *message;
    };
    const Case cases[] = {
        {{}, -1, "arraywatchd: insufficient arguments\n"},
        {{"-p", "-1"}, -1, "arraywatchd: Bad poll time argument\n"},
        {{"-s", "MAYBE"}, -1, "arraywatchd: Bad set argument: MAYBE\n"},
        {{"-t", "YES"}, -1, "arraywatchd: Bad trap argument: YES\n"},
        {{"-x"}, -1, "arraywatchd: Unknown command line option: ?\n"},
        {{"-h"}, -1, "USAGE arraywatchd: \n"},
        {{"-p", "0", "-s", "NOT_OK", "-t", "OK", "-i"}, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
        // The cases share one process, so the globals checked after the loop are those left by the
        // last case, the only one that is accepted.
        EXPECT_EQ(start(c.args), c.rc);
        if (c.message) {
            EXPECT_NE(log_.find(c.message), std::string::npos) << log_;
        }
    }
    EXPECT_EQ(poll_period, 1) << "0 becomes 1";
    EXPECT_EQ(set_state, -1);
    EXPECT_EQ(trap_state, 0);
    EXPECT_EQ(ignore_stop, 1);
    // Puts the global back, as the last case left sets switched off for whatever test runs next in
    // this process.
    set_set_state(0);
}

TEST_F(ArrayAgent, StartUpRunsItsHelpersByAbsolutePathWithoutAShell) {
    // Only uname gets an answer here. The release is expected from its "Release = " line, with the
    // lines around it ignored.
    scenario({{"commands", {{{"match", "/bin/uname -X"}, {"output", "System = Linux\nRelease = 6.1.0\nX\n"}}}},
              {"vrnpci", {"00 0a 00 5a4e 4050 11  3"}}});
    ASSERT_EQ(start({"-p", "30"}), 0) << log_;
    std::vector<std::string> runs;
    // Keeps the entries started from an argument list; command strings and pipes are journalled
    // with another "via". The comparison below also fixes the order, and shows that create_arx is
    // looked up under the test's root while uname is not.
    for (const json &e : journal("command"))
        if (e["via"] == "run") runs.push_back(e["cmd"]);
    EXPECT_EQ(runs, (std::vector<std::string>{root_ + "/opt/varnel/arx/create_arx", "/bin/uname -X"}));
    EXPECT_STREQ(arx().release_text, "6.1.0");
    EXPECT_TRUE(fs::is_directory(arx_dir()));
    EXPECT_TRUE(fs::is_directory(stsys_dir()));
    // The start-up sleeps exactly once; the simulated sleep is only journalled, so the test does
    // not wait for it.
    EXPECT_EQ(journal("sleep").size(), 1u);
}

}  // namespace
