// The fibre channel array agent program fibrewatchd on the simulated
// storage server, with this test playing the Peer Manager on the family
// queue.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_program.h"
#include "common/agentcli.h"
#include "common/obj.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "platform/sim_inspect.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the agent as a separate process. The test reads its messages from the queue and judges the
// rest by its log, its object files and its exit status.
class Fibrewatchd : public AgentProgramTest {
protected:
    Fibrewatchd() : AgentProgramTest(FIBREWATCHD, "fibrewatchd", "healthy-storage.json") {}

    std::string fca() { return registry_root() + "/fca"; }
    std::string stsys() { return registry_root() + "/stsys"; }
    // Stops the agent as SIGTERM does and waits for its C_DISCONNECT.
    void stop() {
        kill(agent, SIGTERM);
        // The message is taken before the exit is awaited. An empty receive has count 0 and no
        // command to read, hence the guard in the next check.
        peer_msg d = receive(PEER_MAIN_MBOX);
        EXPECT_EQ(d.count > 0 ? d.cmd() : 0, C_DISCONNECT);
        EXPECT_EQ(wait_exit(), 0);
    }
};

}  // namespace

// A normal stop removes the agent's directory. A refused start must end before any such cleanup,
// because the files may belong to an agent that is already running.
TEST_F(Fibrewatchd, RefusedStartsLogTheirReasonAndLeaveARunningAgentsFilesAlone) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> logged;
        int status = 1;  // a refused start is a failure
    };
    const std::string usage = "USAGE fibrewatchd: \n";
    const Case cases[] = {
        {{}, {"fibrewatchd: insufficient arguments\n"}},
        {{"-h"}, {usage, "             NOT_OK - disable traps\n"}, 0},
        {{"-p", "-5"}, {"fibrewatchd: Bad poll time argument\n"}},
        {{"-s", "MAYBE"}, {"fibrewatchd: Bad set argument: MAYBE\n"}},
        {{"-t", "ok"}, {"fibrewatchd: Bad trap argument: ok\n"}},
        // The character getopt returned names an unknown option.
        {{"-q"}, {"fibrewatchd: Unknown command line option: ?\n", usage}},
        {{"-c"}, {"fibrewatchd: Unknown command line option: ?\n"}},
    };
    fs::create_directories(fca());
    // Stands in for a running agent's object and must survive every case.
    std::ofstream(fca() + "/host.0") << "running";
    for (const Case &c : cases) {
        // The first case has no options, so options[0] may not be read for it.
        SCOPED_TRACE(c.options.empty() ? "no option" : c.options[0]);
        expect_refused(c.options, c.logged, c.status);
        EXPECT_EQ(agent_log().find("Driver version"), std::string::npos) << "no node was probed";
        EXPECT_TRUE(fs::exists(fca() + "/host.0"));
    }
}

TEST_F(Fibrewatchd, UsageIsTheCommonOptionsWithoutTheCOption) {
    start({"-h"});
    EXPECT_EQ(wait_exit(), 0);
    std::vector<std::string> lines{"USAGE fibrewatchd: \n"};
    lines.insert(lines.end(), common_usage_lines.begin(), common_usage_lines.end());
    // The title line and the eight common ones.
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_TRUE(logged_in_order(lines));
    // The option is accepted, as the next test shows, yet the usage text does not mention it.
    EXPECT_EQ(agent_log().find("-c"), std::string::npos);
}

// The text after -c has no effect: a phrase and an empty string both lead to the same start.
TEST_F(Fibrewatchd, StartsWithAnyCOptionPollsFirstAndConnects) {
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"-c", "whatever text", "-p", "30"}, std::vector<std::string>{"-i", "-c", ""}}) {
        SCOPED_TRACE(options[0]);
        // The log would otherwise carry over into the second round, and the driver version line
        // has to appear exactly once per start.
        fs::remove(root + "/agent.log");
        start(options);
        peer_msg m = accept_connect();
        ASSERT_EQ(m.cmd(), C_CONNECT) << agent_log();
        EXPECT_EQ(m.text(), "fibrewatchd");
        // The first poll ran before the connect: the adapter was learnt.
        EXPECT_EQ(count("Varnel FCP-SCSI Driver version = 2.1.4\n"), 1u) << agent_log();
        EXPECT_TRUE(fs::is_directory(stsys()));
        // The module rows, written by the first poll.
        for (int n : {0, 1}) {
            const std::string row = "fca/common." + std::to_string(n);
            EXPECT_EQ(file_int(row, 0), n);
            EXPECT_EQ(file_text(row, 1), "");
            mib_obj *img = read_obj(obj_path(row).c_str());
            ASSERT_NE(img, nullptr) << row;
            EXPECT_EQ(img->data_size, 536u);
            // The object's mailbox is the agent's process id, the same number stop() signals.
            EXPECT_EQ(img->mbox, agent);
            // The length is stored with the item and not found by looking for a terminator, so
            // seven zero bytes still count as 7.
            EXPECT_EQ(obj_items(img)[3].cur_len, 7) << "seven zero bytes of date";
            // The image comes from the heap and belongs to the caller.
            std::free(img);
        }
        stop();
        EXPECT_FALSE(fs::exists(fca()));
        EXPECT_FALSE(fs::exists(stsys())) << "removed when empty";
    }
    // The journal is not removed between the rounds, so it adds up both starts: 2 * 5 = 10.
    size_t sleeps = 0;
    std::ifstream in(sim_journal_path());
    for (std::string line; std::getline(in, line);)
        if (json::parse(line).value("kind", "") == "sleep") sleeps += json::parse(line).value("seconds", 0);
    EXPECT_EQ(sleeps, 10u) << "five seconds at each start";
}

TEST_F(Fibrewatchd, TheSharedStorageDirectoryStaysWhileItHoldsAnotherAgentsFiles) {
    fs::create_directories(stsys());
    // Placed before the start, so the agent finds the directory in use and has to leave it at the
    // stop.
    std::ofstream(stsys() + "/ss.0.1") << "the drive array agent's";
    start({"-p", "30"});
    ASSERT_EQ(accept_connect().cmd(), C_CONNECT) << agent_log();
    stop();
    EXPECT_TRUE(fs::exists(stsys() + "/ss.0.1"));
    EXPECT_FALSE(fs::exists(fca()));
}

TEST_F(Fibrewatchd, AFirstPollThatReadsNothingEndsTheStart) {
    // Both controllers refuse request 0x66, so the first poll has nothing to build its list from.
    scenario({{"faults", json::array({{{"node", "/dev/sdb"}, {"on", "command"}, {"request", 0x66}},
                                      {{"node", "/dev/sdc"}, {"on", "command"}, {"request", 0x66}}})}});
    start({"-p", "30"});
    EXPECT_EQ(wait_exit(), 1) << "a start that gives up is a failure";
    EXPECT_TRUE(wait_log("\n Cannot create global FcaList \n", 100)) << agent_log();
    EXPECT_EQ(receive(PEER_MAIN_MBOX, 200).count, 0) << "it never connected";
}

TEST_F(Fibrewatchd, OneControllerThatDoesNotAnswerLeavesTheOtherWatched) {
    // The same fault on /dev/sdb alone: /dev/sdc still answers, which is enough for the agent to
    // connect.
    scenario({{"faults", json::array({{{"node", "/dev/sdb"}, {"on", "command"}, {"request", 0x66}}})}});
    start({"-p", "30"});
    ASSERT_EQ(accept_connect().cmd(), C_CONNECT) << agent_log();
    // The log gives the command in hexadecimal, so x66 is the request refused above.
    EXPECT_TRUE(wait_log("FcaPassthrough: lumo_ioctl error: cmd = x66", 100)) << agent_log();
    stop();
}
