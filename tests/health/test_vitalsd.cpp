// The health agent program vitalsd on the simulated server, with this test
// playing the Peer Manager on the family queue.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_program.h"
#include "healthdrv.h"
#include "healthy_scenario.h"
#include "common/obj.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "platform/sim_inspect.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the agent as a separate process, then judges it by its log, its object files under the
// registry root and the messages it exchanges on the queue. A test first sets up any scenario or
// existing files, then starts the agent and accepts its C_CONNECT before it sends sets or pings,
// because only a connected agent is ready to answer. SIGTERM ends a run: C_DISCONNECT arrives
// first, then the exit status. The closing test starts no agent and compares two scenario files.
class Vitalsd : public AgentProgramTest {
protected:
    Vitalsd() : AgentProgramTest(VITALSD, "vitalsd", "healthy-server.json") {}

    std::string group() { return registry_root() + "/health"; }
    // Waits until the start-up has written its last first object.
    bool started() {
        // Gives up after 500 tries of 10 ms, about five seconds, so an agent that died at start
        // fails the caller's check instead of hanging it.
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(group() + "/health_rev")) return true;
            usleep(10000);
        }
        return false;
    }
};

// The path is relative to the registry root, and item 0 of this object is the poll period in
// seconds.
const std::string OS_COMMON = "health/OsCommon";

}  // namespace

TEST_F(Vitalsd, RefusedStartsLogTheirReasonAndLeaveARunningAgentsFilesAlone) {
    struct Case {
        std::vector<std::string> options;
        // Texts that the log must hold for this row. Rows that expect the usage text as well list
        // it after the error line.
        std::vector<std::string> logged;
        // Only the -h row overrides this with 0, since asking for help is not a failure.
        int status = 1;  // a refused start is a failure a service manager sees
    };
    const std::string usage = "USAGE vitalsd: \n";
    const Case cases[] = {
        {{}, {"vitalsd: Insufficient parameters  (PEER3001)\n", usage, " Arguments are less \n"}},
        {{"-h"}, {usage, "             NOT_OK - disable traps\n"}, 0},
        {{"-p", "-5"}, {"vitalsd: Invalid polling rate  (PEER3002)\n"}},
        {{"-s", "MAYBE"}, {"vitalsd: Bad set argument: MAYBE  (PEER3005)\n"}},
        {{"-t", "ok"}, {"vitalsd: Bad trap argument: ok  (PEER3005)\n"}},
        {{"-q"}, {"vitalsd: Unknown command line option: q  (PEER3022)\n", usage}},
        {{"-p"}, {"vitalsd: Unknown command line option: p  (PEER3022)\n"}},
    };
    // The files of an agent already running.
    fs::create_directories(group());
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the first agent starts.
    std::ofstream(group() + "/OsCommon") << "running";
    // The planted file is written once, before the loop. A refused start that cleared the group
    // directory would therefore fail its own row and the rows after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no option" : c.options[0]);
        expect_refused(c.options, c.logged, c.status);
        EXPECT_EQ(agent_log().find("WARNING"), std::string::npos) << "no device was opened";
        EXPECT_TRUE(fs::exists(group() + "/OsCommon"));
    }
}

TEST_F(Vitalsd, UsageListsTheCommonOptions) {
    start({"-h"});
    // With -h the agent ends by itself and never connects. Waiting for the exit also means that
    // the log is complete when it is read below.
    EXPECT_EQ(wait_exit(), 0);
    const char *lines[] = {
        "USAGE vitalsd: \n", "  -p arg : Poll frequency (in seconds)\n", "  -i     : Ignore SMUX Peer stop message\n",
        "  -s arg : Configure MIB item 'sets':\n", "             OK     - enable sets\n",
        "             NOT_OK - disable sets\n", "  -t arg : Configure traps:\n", "             OK     - enable traps\n",
        "             NOT_OK - disable traps\n",
    };
    EXPECT_TRUE(logged_in_order({std::begin(lines), std::end(lines)}));
    const std::string log = agent_log();
    // The agent accepts -x, as the next test shows, but the usage text must not mention it.
    EXPECT_EQ(log.find("-x"), std::string::npos);
}

TEST_F(Vitalsd, OptionsThatStartTheAgent) {
    struct Case {
        std::vector<std::string> options;
        // The period expected in the object file: 0 is raised to 1, a missing -p gives 30, and the
        // value after -x, even a negative one, has no effect on it.
        int32_t poll_freq;
    };
    const Case cases[] = {
        {{"-p", "0"}, 1},
        {{"-p", "12"}, 12},
        {{"-x", "77"}, 30},
        {{"-x", "-3", "-p", "9"}, 9},
        {{"-i"}, 30},
        {{"-s", "NOT_OK", "-t", "OK"}, 30},
    };
    for (const Case &c : cases) {
        // The remainder keeps the index inside a list with one option: for {"-i"} it is 1 % 1 = 0,
        // so the trace shows "-i -i", while longer lists show their second word.
        SCOPED_TRACE(c.options[0] + " " + c.options[1 % c.options.size()]);
        start(c.options);
        // It connects once its start-up, first poll included, is done and
        // its signals are handled.
        ASSERT_EQ(accept_connect().cmd(), C_CONNECT) << agent_log();
        EXPECT_EQ(file_int(OS_COMMON, 0), c.poll_freq);
        kill(agent, SIGTERM);
        peer_msg d = receive(PEER_MAIN_MBOX);
        // Without a received message the command counts as 0, so a missing disconnect fails the
        // comparison and no empty message is read.
        EXPECT_EQ(d.count > 0 ? d.cmd() : 0, C_DISCONNECT);
        // The old agent must be gone before the next row starts another one on the same registry
        // root.
        EXPECT_EQ(wait_exit(), 0);
    }
}

TEST_F(Vitalsd, ServesItsObjectsAndTheSettablePollFrequency) {
    start({"-p", "30"});
    peer_msg m = accept_connect();
    ASSERT_EQ(m.cmd(), C_CONNECT);
    EXPECT_EQ(m.text(), "vitalsd");

    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(group())) files.push_back(e.path().filename());
    // Directory iteration has no fixed order. Sorting is by character code, which puts capitals
    // first and "crit_log.1" before "crit_log_status".
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"OsCommon", "OsCommonModule.0", "asr", "corr_log_status",
                                               "crit_log.1", "crit_log_status", "fan.1", "fan.2", "fan.3", "ftps", "health",
                                               "health_rev", "irc", "mgmt_info", "postmsg_cond", "power_conv.0.1",
                                               "power_conv.0.2", "power_conv_status", "ps.0.1", "ps.0.2",
                                               "redundantfan.1.1", "redundantfan.1.2", "redundantfan.1.3", "sysutil",
                                               "temperature.1.1", "temperature.1.2", "temperature.1.3", "thermal"}));
    mib_obj *img = read_obj(obj_path(OS_COMMON).c_str());
    ASSERT_NE(img, nullptr);
    // The object names the agent's process id as its mailbox, which is where a set request has to
    // be sent.
    EXPECT_EQ(img->mbox, agent) << "the agent answers the sets";
    std::free(img);
    EXPECT_EQ(file_int("health/health", 0), 2);
    EXPECT_EQ(file_int("health/health_rev", 0), 1);
    EXPECT_EQ(file_int("health/health_rev", 1), 10);
    EXPECT_EQ(file_text("health/OsCommonModule.0", 1), "Varnel Health Agent for RedHat Linux");

    // The third argument is the phase of the set: 1 only tests the value, 2 stores it. Values out
    // of range are already refused in phase 1.
    EXPECT_EQ(set_int(OS_COMMON, 0, 1, 0), C_NACK) << "a period of 0 is refused";
    EXPECT_EQ(set_int(OS_COMMON, 0, 1, -4), C_NACK);
    EXPECT_EQ(file_int(OS_COMMON, 0), 30);
    EXPECT_EQ(set_int(OS_COMMON, 0, 1, 10), C_ACK);
    EXPECT_EQ(file_int(OS_COMMON, 0), 30) << "the test phase changes nothing";
    // Phase 2 with the value that passed the test is what moves the period from 30 to 10.
    EXPECT_EQ(set_int(OS_COMMON, 0, 2, 10), C_ACK);
    EXPECT_EQ(file_int(OS_COMMON, 0), 10);
    EXPECT_EQ(set_int("health/health_rev", 1, 2, 99), C_NACK) << "read-only";
    // Four sets reached the action of OsCommon: 0, -4, and 10 in both phases. Refused values count
    // too, while the set on health_rev does not.
    EXPECT_EQ(count("entering: OsCommon's set_action\n"), 4u);

    kill(agent, SIGTERM);
    peer_msg d = receive(PEER_MAIN_MBOX);
    EXPECT_EQ(d.count > 0 ? d.cmd() : 0, C_DISCONNECT);
    EXPECT_EQ(wait_exit(), 0);
    // Checked only after the exit, because the directory is removed while the agent shuts down.
    EXPECT_FALSE(fs::exists(group())) << "agent_stop removed the group directory";
    EXPECT_TRUE(fs::exists(registry_root())) << "the family root stays";
}

TEST_F(Vitalsd, SetsRefusedWhenDisabled) {
    start({"-s", "NOT_OK"});
    accept_connect();
    // The same request is acknowledged when sets are enabled, so the refusal here comes from the
    // option and not from the value.
    EXPECT_EQ(set_int(OS_COMMON, 0, 1, 10), C_NACK);
    EXPECT_EQ(file_int(OS_COMMON, 0), 30);
}

TEST_F(Vitalsd, MissingRomCallNodeRefusesTheStart) {
    scenario({{"absent", {"/dev/vrnhealth/crom"}}});
    start({"-p", "30"});
    EXPECT_EQ(wait_exit(), 1);
    EXPECT_TRUE(wait_log("ERROR: Failed to open /dev/vrnhealth/crom.\n", 100)) << agent_log();
    EXPECT_FALSE(fs::exists(group()));
    size_t sleeps = 0;
    std::ifstream in(sim_journal_path());
    // The journal holds one JSON object per line, and a line without a "kind" is passed over. Five
    // sleeps lie between six attempts; their length is not checked here.
    for (std::string line; std::getline(in, line);)
        if (json::parse(line).value("kind", "") == "sleep") ++sleeps;
    EXPECT_EQ(sleeps, 5u) << "six attempts, five seconds apart";
}

TEST_F(Vitalsd, MissingOptionalNodesLeaveTheAgentRunning) {
    scenario({{"absent", {"/dev/vrnhealth/ccsm", "/dev/vrnhealth/cecc", "/dev/vrnhealth/casr",
                          "/dev/vrnhealth/cevt", "/dev/vrnhealth/cdt"}}});
    start({"-p", "30"});
    accept_connect();
    ASSERT_TRUE(started());
    // These nodes get a WARNING and the start goes on, unlike the ROM-call node, whose ERROR ends
    // it. A count of one shows that later polls do not repeat the line.
    for (const char *n : {"ccsm", "cecc", "casr", "cevt", "cdt"})
        EXPECT_EQ(count(std::string("WARNING: Cannot open /dev/vrnhealth/") + n + ".\n"), 1u) << n;
    EXPECT_EQ(count("CSM_GET_CSM_STATUS"), 0u) << "a node that is not open is not asked";
    EXPECT_EQ(request(C_PING), C_ACK) << "still running";
    // The correctable memory log and recovery report their state unknown;
    // the critical log, read through the ROM-call node, is ok and POST found
    // no error; the thermal object without health hardware reports nothing.
    EXPECT_EQ(file_int("health/health", 0), 2);
    EXPECT_EQ(file_int("health/asr", 0), 2) << "recovery not available";
    EXPECT_EQ(file_int("health/asr", 14), 1);
    EXPECT_EQ(file_int("health/corr_log_status", 0), 1);
    EXPECT_EQ(file_int("health/crit_log_status", 1), 2);
    EXPECT_EQ(file_int("health/thermal", 0), 1);
}

// A failed request of the event log or of the bus utilisation makes that
// component unavailable; the agent goes on polling the others and sees the
// component again once its driver answers.
TEST_F(Vitalsd, FailingEventLogAndBusUtilisationRequestsLeaveTheAgentRunning) {
    // Kept apart because both scenarios below need it: the second differs only by leaving out the
    // faults.
    const json log_present = {{"present", 1}};
    scenario({{"cevt", log_present},
              {"faults", {{{"node", "/dev/vrnhealth/cevt"}, {"on", "ioctl"}, {"request", EVT_JALOG}},
                          {{"node", "/dev/vrnhealth/ccsm"}, {"on", "ioctl"}, {"request", CSM_GET_PCI_UTIL}}}}});
    // A period of one second lets several polls happen within the waits below.
    start({"-p", "1"});
    ASSERT_EQ(accept_connect().cmd(), C_CONNECT) << agent_log();
    ASSERT_TRUE(started());
    EXPECT_EQ(file_int("health/event_log_status", 1), 1) << "the log is unavailable";
    EXPECT_TRUE(wait_log("PCI BUS Util Size ioctl failed!"));
    // Polls go on with the failures.
    EXPECT_TRUE(wait_log("ERROR: ioctl dev_cevt EVT_JALOG failed!\n"));
    // Waits at most 1500 times 10 ms, about 15 seconds, for a third failure. The loop also ends on
    // time-out, so the count is checked again after it.
    for (int i = 0; i < 1500 && count("ERROR: ioctl dev_cevt EVT_JALOG failed!\n") < 3; ++i) usleep(10000);
    EXPECT_GE(count("ERROR: ioctl dev_cevt EVT_JALOG failed!\n"), 3u);
    EXPECT_EQ(request(C_PING), C_ACK) << "still running\n" << agent_log();
    EXPECT_EQ(file_int("health/thermal", 0), 2) << "the other modules are polled";

    // The scenario changes under the running agent, so the recovery has to come from a later poll
    // and not from a restart.
    scenario({{"cevt", log_present}});
    for (int i = 0; i < 1500 && file_int("health/event_log_status", 1) != 2; ++i) usleep(10000);
    EXPECT_EQ(file_int("health/event_log_status", 1), 2) << "the log answers again";
    EXPECT_EQ(agent_log().find("poll failed"), std::string::npos) << agent_log();
    kill(agent, SIGTERM);
    EXPECT_EQ(wait_exit(), 0);
}

// The bundled faulty server is the bundled healthy one with its faults and
// nothing else, so hardware added to the healthy server reaches it too.
TEST(BundledFaultyServer, DiffersFromTheHealthyServerOnlyByItsFaults) {
    // The diff is a JSON Patch that leads from the healthy to the faulty document: "add" marks a
    // key that the healthy file lacks, "replace" one with another value.
    const json diff = json::diff(bundled_scenario("healthy-server.json"), bundled_scenario("faulty-server.json"));
    std::vector<std::string> paths;
    // Only operation and path are kept, so a changed fault value passes but a difference at a new
    // place does not.
    for (const json &op : diff) paths.push_back(op["op"].get<std::string>() + " " + op["path"].get<std::string>());
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "add /cdt/power_supplies/units/1/fault",     // supply 2 degraded
                         "add /cdt/redundant_fans/fans/2/failed",     // fan 3 of the pair
                         "replace /description",
                         "replace /firmware/critical_log/entries/0/hex",  // the NMI unrepaired
                         "replace /firmware/evs/XVHPMS/hex",              // POST errors
                     }));
}
