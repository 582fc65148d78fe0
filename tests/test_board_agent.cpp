// The board agent's start-up, options, module and misc objects, poll and
// stop, in this process over the simulated board.
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "agents/board/poll.h"
#include "agents/board/snmppass.h"
#include "board_fixture.h"
#include "fake_mail.h"
#include "le_bytes.h"

namespace {

using json = nlohmann::json;

// Calls the agent's own entry points, init_agent, get_data and agent_stop, inside the test
// process. Their state is global (poll_period, trap_state, obj_list, the alarm), so it outlives a
// single start, and a test that starts the agent more than once has to stop it in between.
class BoardAgentTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        prog_name = "mgmtboardd";
        install_fake_mail(root_);
        // Files left in the group directory by an earlier run would spoil the checks on which
        // objects exist.
        std::filesystem::remove_all(crqb_group_dir());
        // As if a pass-through child ran: a start here never forks this
        // test process.
        std::filesystem::create_directories(std::filesystem::path(pass_through_lock_path()).parent_path());
        // A flock lock belongs to the open file, not to the process, so a second open of this
        // path, even in this same process, finds it locked. The lock lasts until TearDown closes
        // the descriptor, which therefore has to stay open for the whole test.
        child_lock = open(pass_through_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // LOCK_NB makes the set-up fail at once when someone else holds the lock, instead of
        // hanging.
        ASSERT_EQ(flock(child_lock, LOCK_EX | LOCK_NB), 0);
    }
    int child_lock = -1;
    void TearDown() override {
        // Also runs after tests that have stopped the agent themselves, so agent_stop has to bear
        // a second call. It comes before the base class takes the board's set-up down.
        agent_stop();
        if (child_lock >= 0) close(child_lock);
        BoardTest::TearDown();
    }
    // init_agent with `args` after the program name: its result and log.
    // The log tag is cleared first, so that the lines show the start sets it.
    std::pair<int, std::string> start(std::vector<std::string> args) {
        log_set_tag(nullptr);
        args.insert(args.begin(), "mgmtboardd");
        std::vector<char *> argv;
        // The pointers lead into the strings of `args`, so nothing may be added to `args` from
        // here until init_agent returns. The closing null pointer is not part of the count passed
        // to it.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        const int r = init_agent(int(args.size()), argv.data());
        return {r, testing::internal::GetCapturedStderr()};
    }
    std::vector<json> board_calls() const {
        std::vector<json> out;
        // The empty default lets journal entries without a node, such as the sleeps, be passed
        // over instead of throwing.
        for (const auto &e : journal())
            if (e.value("node", "") == RQB_NODE) out.push_back(e);
        return out;
    }
    std::vector<unsigned> sleeps() const {
        std::vector<unsigned> out;
        for (const auto &e : journal("sleep")) out.push_back(e["seconds"]);
        return out;
    }
};

// Each row is one start with its own options. The period rows show the limits: 100 is cut to 60, 0
// is raised to 1, 25 is kept and -5 is refused. A bad value for -d is only logged and the start
// goes on, while one for -s or -t ends it.
TEST_F(BoardAgentTest, OptionsOfTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int result;
        const char *logged;   // a line the start logs ("": none looked for)
        int period;           // the poll period afterwards (-1: not looked at)
        bool debug;
    } cases[] = {
        {{}, -1, "mgmtboardd: Insufficient parameters  (PEER3001)\n", -1, 0},
        {{"-s", "OK"}, 0, "", 1, 0},
        {{"-p", "100"}, 0, "", 60, 0},
        {{"-p", "0"}, 0, "", 1, 0},
        {{"-p", "25"}, 0, "", 25, 0},
        {{"-p", "-5"}, -1, "mgmtboardd : init_agent : poll time -5\n", -1, 0},
        {{"-p", "-5"}, -1, "mgmtboardd: Invalid polling rate  (PEER3002)\n", -1, 0},
        {{"-d", "maybe"}, 0, "mgmtboardd : Invalid Debug Flag Setting\n", 1, 0},
        {{"-d", "OK"}, 0, "mgmtboardd : get_alder_data() called\n", 1, 1},
        {{"-s", "maybe"}, -1, "mgmtboardd: Bad set argument: maybe  (PEER3005)\n", -1, 0},
        {{"-t", "maybe"}, -1, "mgmtboardd: Bad trap argument: maybe  (PEER3005)\n", -1, 0},
        {{"-i"}, 0, "", 1, 0},
        {{"-h"}, -1, "  -d arg : Configure debug:\n", -1, 0},
        {{"-x"}, -1, "mgmtboardd: Unknown command line option: x  (PEER3022)\n", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no option" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        // The journal is emptied so that board_calls() below sees this row's start alone.
        std::filesystem::remove(sim_journal_path());
        const auto [r, log] = start(c.args);
        EXPECT_EQ(r, c.result) << log;
        // An empty `logged` is found at position 0, so such rows pass here without a special case.
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (c.period >= 0) {
            // The period has to agree in two places: the variable the agent polls by and item 3 of
            // the misc object that a manager reads.
            EXPECT_EQ(poll_period, c.period);
            EXPECT_EQ(file_int("misc", 3), c.period);
        }
        EXPECT_EQ(crqb().debug, c.debug);
        EXPECT_EQ(ignore_stop, 0);
        if (r != 0) {
            EXPECT_TRUE(board_calls().empty()) << "a start refused for its options never reaches the board";
        }
        // Clears the global state for the next row, whose default period of 1 would otherwise be
        // checked against leftovers.
        agent_stop();
    }
}

TEST_F(BoardAgentTest, StartMakesTheFirstObjectsAndTheStopRemovesThem) {
    healthy({{"clock", {{"now", 1709647629}}}});  // 2024-03-05 14:07:09 UTC
    // The time sent to the board is checked as an exact number, so the zone is fixed here;
    // otherwise the result could depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto [r, log] = start({"-p", "30"});
    ASSERT_EQ(r, 0) << log;
    EXPECT_EQ(file_text("common.1", 2), "5.0.0");
    EXPECT_EQ(file_raw("common.1", 3), (std::vector<uint8_t>{0x07, 0xCE, 1, 23, 0, 0, 0}));
    EXPECT_EQ(file_text("common.1", 1), "Varnel Remote Quorell Board Agent");
    EXPECT_EQ(file_int("common.2", 0), 2);
    EXPECT_EQ(file_text("common.2", 1), "Remote Quorell Board driver");
    EXPECT_EQ(file_text("common.2", 2), "7.32");
    // The first two bytes are the year with its high byte first, 7 * 256 + 232 = 2024, followed by
    // month 3 and day 5.
    EXPECT_EQ(file_raw("common.2", 3), (std::vector<uint8_t>{0x07, 0xE8, 3, 5, 0, 0, 0}));
    EXPECT_EQ(file_int("misc", 0), 1);
    EXPECT_EQ(file_int("misc", 1), 4);
    EXPECT_EQ(file_int("misc", 2), 2);
    EXPECT_EQ(file_int("misc", 3), 30);
    EXPECT_EQ(file_text("ctlr", ct("vrnSm2CntlrSystemId")), "4711");
    // The firmware interface bits and the board's clock.
    bool control = false;
    // Each set_smif entry overwrites the result, so the last one in the journal decides.
    for (const auto &e : journal("ioctl"))
        if (e.value("what", "") == "set_smif") control = e["control"] == 0x211;
    EXPECT_TRUE(control);
    const auto sets = packets(RQB_CMD_SET_STATUS);
    ASSERT_EQ(sets.size(), 1u);
    // The clock value packed into bit fields. From the lowest bit up: second 9 in 6 bits, minute 7
    // in 6, hour 14 in 5, day 5 in 5, month 3 in 4, and on top 34, which is 2024 less 1990.
    EXPECT_EQ(sets[0]["board_time"], 0x88CAE1C9u);
    // The zone holds for the whole process, so it is taken out again before other tests run.
    unsetenv("TZ");
    tzset();

    EXPECT_EQ(agent_stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(crqb_group_dir()));
    const auto calls = board_calls();
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().value("what", ""), "release");
    EXPECT_FALSE(crqb().node.valid());
}

TEST_F(BoardAgentTest, StopLeavesAGroupDirectoryThatStillHoldsAFile) {
    ASSERT_EQ(start({"-s", "OK"}).first, 0);
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // stop. The stop removes the agent's own object files, and the foreign one keeps the directory
    // from going.
    std::ofstream(crqb_obj_path("other")) << "x";
    agent_stop();
    EXPECT_TRUE(std::filesystem::exists(crqb_obj_path("other")));
    EXPECT_FALSE(std::filesystem::exists(crqb_obj_path("misc")));
}

// The rows fall into two kinds. When the board can't be opened, the journal shows four sleeps of 5
// seconds and one of 30 before the start gives up; when it opens but a later step fails, the start
// ends without sleeping.
TEST_F(BoardAgentTest, RefusedStartsAndWhatTheyLog) {
    struct Case {
        const char *what;
        json patch;
        std::vector<const char *> logged;
        std::vector<unsigned> sleeps;
    } cases[] = {
        {"no board node", {{"absent", {RQB_NODE}}},
         {"mgmtboardd : Open failed as initialisation of theVarnel Quorell Board failed. Please check Varnel Quorell "
          "Board configuration. \n"},
         {5, 5, 5, 5, 30}},
        {"not root", {{"faults", {{{"node", RQB_NODE}, {"on", "open"}, {"errno", EPERM}}}}},
         {"mgmtboardd : Permission denied. Agent execution should be done from root.\n"}, {5, 5, 5, 5, 30}},
        {"board busy", {{"faults", {{{"node", RQB_NODE}, {"on", "open"}, {"errno", EBUSY}}}}},
         {"mgmtboardd : Unable to open Varnel Quorell Board.Please check the Varnel Quorell Board configuration \n"},
         {5, 5, 5, 5, 30}},
        {"no known class", {{"crqd", {{"smif", {{"capability", 0}}}}}},
         {"mgmtboardd : set_smif : invalid f/w version\n", "mgmtboardd : SMIF set SMIF_bit/SNMP_bit failed \n"}, {}},
        {"no driver information", {{"crqd", {{"driver", nullptr}}}},
         {"mgmtboardd : Can't receive CRQB Driver information\n", "mgmtboardd :  common_init() failed\n",
          "mgmtboardd : do_common() routine failed \n"},
         {}},
        {"class 1 adapter unanswered",
         {{"crqd", class1()},
          {"faults", {{{"node", RQB_NODE}, {"on", "packet"}, {"request", RQB_CMD_NIC_CONFIG}},
                      {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", "0x5A04"}, {"after", 1}},
                      {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", "0x5A02"}}}}},
         {"mgmtboardd : upd_niccfg : RQB_SENDPKT ioctl failed\n", "mgmtboardd : do_niccfg() routine failed \n"},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        healthy(c.patch);
        plat_reset();
        const auto [r, log] = start({"-s", "OK"});
        EXPECT_EQ(r, -1);
        // Each line is looked for on its own, so their order in the log is not checked.
        for (const char *line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << log;
        EXPECT_EQ(sleeps(), c.sleeps);
        agent_stop();
        EXPECT_FALSE(std::filesystem::exists(crqb_group_dir()));
        // Without this the next row's sleeps() would also count the sleeps of this one.
        std::filesystem::remove(sim_journal_path());
    }
}

TEST_F(BoardAgentTest, FailedClockSettingIsLoggedAndTheStartGoesOn) {
    healthy({{"crqd", {{"responses", {{"3", {{"command", "0xFFFF"}}}}}}}});
    const auto [r, log] = start({"-s", "OK"});
    // Unlike the failures in the table above, this one leaves the start's result at 0.
    EXPECT_EQ(r, 0);
    EXPECT_NE(log.find("mgmtboardd : SMIF set time failed \n"), std::string::npos) << log;
}

TEST_F(BoardAgentTest, BoardThatMissesAnAnswerDoesNotEndTheAgent) {
    ASSERT_EQ(start({"-p", "30"}).first, 0);
    // The board goes silent only after a good start, so it is the poll that meets the missing
    // answer.
    board(json::object(), no_answer(RQB_CMD_STATUS));
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_data(), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("unable to update vrnSm2Cntrl Group"), std::string::npos) << log;
    // alarm(0) returns the seconds left and cancels the timer as well, so no SIGALRM reaches the
    // test process later.
    EXPECT_GT(alarm(0), 0u) << "the next poll is armed";
    EXPECT_EQ(file_int("ctlr", ct("vrnSm2CntlrInterfaceStatus")), 3);
    EXPECT_EQ(file_int("misc", 2), 4);
}

TEST_F(BoardAgentTest, UnknownBoardClassFailsThePoll) {
    testing::internal::CaptureStderr();
    // The other tests here poll boards of class 0 and class 1; 2 is the first value beyond them.
    EXPECT_EQ(get_data_of_class(2), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("mgmtboardd : get_data : invalid - crqb_rqb_class\n"),
              std::string::npos);
}

TEST_F(BoardAgentTest, BoardTrapTurnsTrapsBackOn) {
    ASSERT_EQ(start({"-t", "NOT_OK"}).first, 0);
    EXPECT_EQ(trap_state, -1);
    // The battery status is changed after the start, so the next poll finds a failure to report
    // although traps were switched off by -t NOT_OK.
    board({{"status", {{"battery", "0x8000"}}}});
    testing::internal::CaptureStderr();
    get_data();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("mgmtboardd : Battery failed trap sent \n"), std::string::npos) << log;
    EXPECT_EQ(trap_state, 0);
}

TEST_F(BoardAgentTest, ConditionAndPollFrequency) {
    ASSERT_EQ(start({"-s", "OK"}).first, 0);
    // 0 and 5 lie just outside the accepted conditions. They give 0 and leave the stored 2 alone,
    // whereas 3 gives 1 and is stored; -1, at the end of the test, means that there is no object
    // to store it in.
    for (int bad : {0, 5}) {
        EXPECT_EQ(set_mib_condition(bad), 0);
        EXPECT_EQ(file_int("misc", 2), 2);
    }
    EXPECT_EQ(set_mib_condition(3), 1);
    EXPECT_EQ(file_int("misc", 2), 3);

    mib_obj *misc = find_obj(&obj_list, 0, "crqb/misc");
    // Item 3 is the poll frequency; item 2, tried further down, is the condition and takes no set.
    mib_item *freq = obj_items(misc) + 3;
    // The values next to the range 1 to 60 and a negative one are refused in the first call,
    // before the second call with action 2 would be made.
    for (int32_t v : {0, 61, -1}) EXPECT_EQ(misc_set_action(1, misc, freq, &v, sizeof v), -1) << v;
    int32_t ten = 10;
    EXPECT_EQ(misc_set_action(1, misc, freq, &ten, sizeof ten), 0);
    EXPECT_EQ(misc_set_action(2, misc, freq, &ten, sizeof ten), 0);
    EXPECT_EQ(poll_period, 10);
    // Kept in a variable because the call also cancels the alarm: asking again for the second
    // check would give 0.
    const unsigned left = alarm(0);
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, 10u);
    EXPECT_EQ(misc_set_action(1, misc, obj_items(misc) + 2, &ten, sizeof ten), -1) << "only the poll frequency";

    delete_obj(&obj_list, nullptr, 0);
    EXPECT_EQ(set_mib_condition(3), -1);
}

TEST_F(BoardAgentTest, ClassOneBoardPollsItsPortAndAdapter) {
    healthy({{"crqd", class1()}});
    // The start includes a first poll, which is why the port and adapter files can be checked
    // without calling get_data.
    const auto [r, log] = start({"-p", "30"});
    ASSERT_EQ(r, 0) << log;
    EXPECT_EQ(file_int("niccfg.2", 10), 2) << "the adapter's condition";
    EXPECT_EQ(file_int("nicstat.2", 0), 2);
    EXPECT_EQ(file_int("comm.1", 0), 1);
    EXPECT_FALSE(std::filesystem::exists(crqb_obj_path("comm.2")));
    // The start and the first poll each read the configuration.
    EXPECT_EQ(packets(RQB_CMD_NIC_CONFIG).size(), 2u);
    EXPECT_EQ(packets(RQB_CMD_NIC_STATS).size(), 1u);
    agent_stop();
    EXPECT_FALSE(std::filesystem::exists(crqb_group_dir()));
}

TEST_F(BoardAgentTest, ModelFourBoardNeverReadsItsPorts) {
    healthy({{"crqd", class1({{"status", {{"model_valid", 1}, {"model", 1}}}})}});
    ASSERT_EQ(start({"-p", "30"}).first, 0);
    testing::internal::CaptureStderr();
    // The second poll, after the one made by the start. The packet checks below cover both, hence
    // two threshold requests and still none for the ports.
    EXPECT_EQ(get_data(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(packets(RQB_CMD_PCMCIA_INFO).empty());
    EXPECT_EQ(packets(RQB_CMD_ROWAN_COMM_PARMS).size(), 2u) << "only the two controller polls' bad-login threshold";
    EXPECT_FALSE(std::filesystem::exists(crqb_obj_path("comm.1")));
    EXPECT_EQ(file_text("niccfg.2", 13), "rqb-host.example.net");
}

TEST_F(BoardAgentTest, ClassZeroPollWritesBothPortsAndNoAdapter) {
    ASSERT_EQ(start({"-p", "30"}).first, 0);
    // Item 0 of a port's file holds the port's own number, 1 in comm.1 and 2 in comm.2.
    EXPECT_EQ(file_int("comm.1", 0), 1);
    EXPECT_EQ(file_int("comm.2", 0), 2);
    EXPECT_FALSE(std::filesystem::exists(crqb_obj_path("niccfg.2")));
    EXPECT_TRUE(packets(RQB_CMD_NIC_CONFIG).empty());
    // The ports' board misses its answer: the poll goes on and succeeds.
    board(json::object(), no_answer(RQB_CMD_COMM_PARMS));
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_data(), 0);
    testing::internal::GetCapturedStderr();
    // The port's file is still there with its number after the poll that got no answer.
    EXPECT_EQ(file_int("comm.1", 0), 1);
}

}  // namespace
