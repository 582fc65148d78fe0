// The board agent end to end: the simulated board, mgmtboardd, its registry
// files, the Peer Manager, snmpd with our module, the command-line tools and
// snmptrapd, with the values and traps the scenario implies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_mail.h"
#include "healthy_scenario.h"
#include "platform/platform.h"
#include "rqb.h"
#include "snmp/trapd.h"
#include "snmpd_chain.h"
#include "text_file.h"

namespace {

using json = nlohmann::json;
using snmptest::ToolRun;

const std::string SM2 = "1.3.6.1.4.1.32473.9";

class MgmtboarddTest : public SnmpdChainTest {
protected:
    std::unique_ptr<snmptest::TrapReceiver> sink;
    pid_t agent = -1;

    // The scenario: the bundled healthy server with `crqd` merged over its
    // board and `faults` as its fault list.
    void scenario(const json &crqd, const json &faults = json::array()) {
        const std::string path = root->path("/scenario.json");
        std::ofstream(path + ".tmp") << healthy_scenario({{"crqd", crqd}, {"faults", faults}}).dump(1);
        std::filesystem::rename(path + ".tmp", path);
    }

    // snmpd with the module and the Peer Manager with a trap sink and the
    // trap mail command, then mgmtboardd polling every second.
    void start(const json &crqd = json::object(), const json &faults = json::array()) {
        scenario(crqd, faults);
        sink = std::make_unique<snmptest::TrapReceiver>();
        install_fake_mail(root->dir());
        peer_conf = "trapemail " + root->dir() + "/bin/mailx -s trap root\n";
        const std::string conf = root->path("/snmpconf");
        std::filesystem::create_directories(conf);
        std::ofstream(conf + "/snmpd.conf") << "trapsink " << sink->address() << " boardtrap\n";
        setenv("SNMPCONFPATH", conf.c_str(), 1);
        setenv(PLAT_SCENARIO_ENV, root->path("/scenario.json").c_str(), 1);
        start_chain();
        if (HasFatalFailure()) return;
        // The Peer Manager asks its local daemon for sysName at its first trap.
        std::ofstream(conf + "/snmp.conf") << "defaultPort " << snmpd->port() << "\n";
        // The pass-through child relays to this daemon.
        std::ofstream(root->path("/opt/varnel/vlx.conf"), std::ios::app) << "vlxXSnmpdPort " << snmpd->port() << "\n";
        agent = start_logged_program(*root, MGMTBOARDD, {"mgmtboardd", "-p", "1"}, root->path("/mgmtboardd.log"));
        ASSERT_TRUE(peer->wait_err("mgmtboardd", 10s)) << peer->err() << log();
        ASSERT_TRUE(snmpd->wait_served(snmptest::parse_oid(SM2 + ".2.2.17.0"), true, 10000)) << log();
    }
    void TearDown() override {
        if (HasFailure()) std::printf("mgmtboardd:\n%s\nPeer Manager:\n%s\n", log().c_str(), peer ? peer->err().c_str() : "");
        if (agent > 0) {
            kill(agent, SIGKILL);
            waitpid(agent, nullptr, 0);
        }
        // The pass-through child outlives the agent.
        if (const int child = pass_child(); child > 0) kill(child, SIGKILL);
        SnmpdChainTest::TearDown();
        unsetenv("SNMPCONFPATH");
        unsetenv(PLAT_SCENARIO_ENV);
    }
    std::string log() const { return read_text_file(root->path("/mgmtboardd.log")); }

    // The process id the pass-through child wrote into its lock file, 0 while none.
    int pass_child() const { return std::atoi(read_text_file(root->path("/var/run/varnel/mgmtboardd-passthru.pid")).c_str()); }
    // The processes of mgmtboardd that run under this test's root.
    size_t board_processes() const {
        size_t n = 0;
        for (const auto &d : std::filesystem::directory_iterator("/proc")) {
            const std::string cmd = read_text_file(d.path() / "cmdline");
            const std::string env = read_text_file(d.path() / "environ");
            const std::string want = std::string("VLX_ROOT=") + root->dir() + '\0';
            n += std::filesystem::path(cmd.substr(0, cmd.find('\0'))).filename() == "mgmtboardd" &&
                 env.find(want) != std::string::npos;
        }
        return n;
    }
    // The answer packets the board got from the pass-through child.
    std::vector<json> pass_answers() const {
        std::ifstream in(root->path("/var/spool/varnel/sim/journal.jsonl"));
        std::vector<json> out;
        for (std::string line; std::getline(in, line);) {
            const json e = json::parse(line);
            if (e.value("kind", "") == "board_packet" && e.value("command", 0) == RQB_CMD_PASS_ANSWER) out.push_back(e);
        }
        return out;
    }
    bool wait_pass_answers(size_t n, std::chrono::seconds timeout = 15s) const {
        for (auto end = test_clock::now() + timeout; test_clock::now() < end; std::this_thread::sleep_for(50ms))
            if (pass_answers().size() >= n) return true;
        return false;
    }
    // A board request: a GET of `arc` as an SNMP manager encodes it.
    static json board_get(int seq, const std::string &arc, long reqid) {
        const std::vector<uint8_t> msg = snmptest::encode_get({snmptest::parse_oid(SM2 + arc)}, reqid);
        return {{"seq", seq}, {"message", msg}};
    }
    static std::vector<uint8_t> unhex(const std::string &h) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
        return out;
    }
    // The SNMP answer inside an answer packet, checked as the board reads it.
    static snmptest::Response board_answer(const json &packet, int seq, long reqid) {
        EXPECT_EQ(packet.value("seq", -1), seq);
        EXPECT_EQ(packet.value("pass_status", -1), 0);
        int command = 0;
        long id = 0;
        const snmptest::Response r = snmptest::decode_message(unhex(packet.value("answer", "")), &command, &id);
        EXPECT_TRUE(r.answered) << packet.dump();
        EXPECT_EQ(command, 0xA2) << "a GetResponse";
        EXPECT_EQ(id, reqid);
        return r;
    }

    // Status queries the board has received so far.
    size_t status_queries() const {
        std::ifstream in(root->path("/var/spool/varnel/sim/journal.jsonl"));
        size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            const json e = json::parse(line);
            n += e.value("kind", "") == "board_packet" && e.value("command", 0) == 2;
        }
        return n;
    }
    // Waits until the agent has made `n` more polls.
    bool polls(size_t n, std::chrono::seconds timeout = 15s) {
        // A poll asks for the status twice, a set once more.
        const size_t want = status_queries() + 2 * n + 1;
        for (auto end = test_clock::now() + timeout; test_clock::now() < end; std::this_thread::sleep_for(50ms))
            if (status_queries() >= want) return true;
        return false;
    }

    // The value of `oid` (after the group prefix) as the tools print it: "TYPE: value".
    std::string get(const std::string &arc) {
        const ToolRun r = tool("snmpget", {SM2 + arc});
        return r.lines.empty() ? r.out + r.err : r.lines[0].type + ": " + r.lines[0].value;
    }
    // Waits until a GET of `arc` gives `want`.
    bool becomes(const std::string &arc, const std::string &want, std::chrono::seconds timeout = 15s) {
        for (auto end = test_clock::now() + timeout; test_clock::now() < end; std::this_thread::sleep_for(100ms))
            if (get(arc) == want) return true;
        return false;
    }
};

TEST_F(MgmtboarddTest, WalkShowsWhatTheBoardReports) {
    start();
    const ToolRun walk = tool("snmpwalk", {SM2});
    std::map<std::string, std::string> got;
    for (const auto &l : walk.lines) got[l.oid] = l.type + ": " + l.value;
    const std::pair<const char *, const char *> want[] = {
        {".1.3.0", "INTEGER: 2"},
        {".2.1.4.1.0", "INTEGER: 1"},
        {".2.1.4.2.1.2.1", "STRING: \"Varnel Remote Quorell Board Agent\""},
        {".2.1.4.2.1.3.2", "STRING: \"7.32\""},
        {".2.2.1.0", "STRING: \"03/05/2024\""},
        {".2.2.2.0", "STRING: \"2.05\""},
        {".2.2.5.0", "Counter32: 2"},
        {".2.2.11.0", "Hex-STRING: 07 E8 03 05 0E 07 09 "},
        {".2.2.15.0", "STRING: \"RQB0123456789\""},
        {".2.2.17.0", "Counter32: 2"},
        {".2.2.18.0", "STRING: \"4711\""},
        {".2.2.21.0", "Counter32: 2"},
        {".2.3.1.0", "INTEGER: 2"},
        {".2.3.2.1.2.0", "INTEGER: 1"},
        {".2.3.2.1.3.0", "Hex-STRING: 07 E8 03 05 0E 07 09 "},
        {".2.3.2.1.4.1", "STRING: \"Remote console session started\""},
        {".2.4.1.1.3.1", "INTEGER: 4500"},
        {".2.4.1.1.8.1", "STRING: \"AT&F&C1&D2\""},
        {".2.4.1.1.10.1", "STRING: \"NULL\""},
        {".2.4.1.1.2.2", "INTEGER: 5"},
        {".2.4.1.1.11.2", "INTEGER: 2"},
        {".2.4.1.1.16.2", "INTEGER: 0"},
    };
    for (const auto &[arc, value] : want) EXPECT_EQ(got[SM2 + arc], value) << arc << "\n" << walk.out;
    // A class 0 board: two ports, no network adapter; two log entries.
    EXPECT_EQ(walk.lines.size(), 4u + 10u + 26u + 1u + 2u * 4u + 2u * 20u) << walk.out;
}

TEST_F(MgmtboarddTest, EventLogIsClearedThroughItsCount) {
    start();
    ASSERT_TRUE(becomes(".2.3.1.0", "INTEGER: 2"));
    EXPECT_NE(tool("snmpset", {SM2 + ".2.3.1.0", "i", "5"}).status, 0);
    EXPECT_EQ(get(".2.3.1.0"), "INTEGER: 2");
    const ToolRun r = tool("snmpset", {SM2 + ".2.3.1.0", "i", "0"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get(".2.3.1.0"), "INTEGER: 0");
    const ToolRun walk = tool("snmpwalk", {SM2 + ".2.3"});
    ASSERT_EQ(walk.lines.size(), 1u) << walk.out;
    // The board keeps its log cleared: a later poll reads it empty.
    ASSERT_TRUE(polls(1));
    EXPECT_EQ(get(".2.3.1.0"), "INTEGER: 0");
}

TEST_F(MgmtboarddTest, SetsReachTheBoard) {
    start();
    ToolRun r = tool("snmpset", {SM2 + ".2.2.18.0", "s", "12345"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get(".2.2.18.0"), "STRING: \"12345\"");
    r = tool("snmpset", {SM2 + ".2.2.4.0", "i", "3"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get(".2.2.4.0"), "Counter32: 3");
    // Refused: a system id with a letter, every ColdReboot, a poll period of 61.
    for (const auto &set : std::vector<std::vector<std::string>>{{SM2 + ".2.2.18.0", "s", "12a45"},
                                                                  {SM2 + ".2.2.13.0", "i", "2"},
                                                                  {SM2 + ".2.1.4.1.0", "i", "61"}}) {
        r = tool("snmpset", set);
        EXPECT_NE(r.status, 0) << set[0] << r.out;
    }
    EXPECT_EQ(get(".2.2.18.0"), "STRING: \"12345\"");
    // The board keeps what was set: later polls read it back.
    ASSERT_TRUE(polls(2));
    EXPECT_EQ(get(".2.2.4.0"), "Counter32: 3");
    EXPECT_EQ(get(".2.2.18.0"), "STRING: \"12345\"");
}

// A value of a type the object does not take is refused with wrongType
// before the agent hears of it: the object's file, what the board holds
// and what a GET answers stay as they were, and a later poll reads the
// board unchanged.
TEST_F(MgmtboarddTest, SetOfAValueOfAnotherTypeIsRefusedAndChangesNothing) {
    start();
    ASSERT_TRUE(becomes(".2.3.1.0", "INTEGER: 2"));
    const auto board = [this] {
        std::ifstream in(root->path("/var/spool/varnel/sim/state.json"));
        return in ? json::parse(in, nullptr, false) : json::object();
    };
    const json held = board();
    const std::string COUNT = SM2 + ".2.3.1.0", ID = SM2 + ".2.2.18.0", FREQ = SM2 + ".2.1.4.1.0";
    expect_wrong_type({
        {"event-log count as a string", COUNT, "s", "0", "crqb/entries", "vrnSm2EventTotalEntries"},
        {"event-log count as Unsigned32", COUNT, "u", "0", "crqb/entries", "vrnSm2EventTotalEntries"},
        {"system id as an integer", ID, "i", "12345", "crqb/ctlr", "vrnSm2CntlrSystemId"},
        {"system id as an OID", ID, "o", "1.3.6.1", "crqb/ctlr", "vrnSm2CntlrSystemId"},
        {"poll frequency as a string", FREQ, "s", "5", "crqb/misc", "vrnSm2OsCommonPollFreq"},
        {"poll frequency as hex", FREQ, "x", "05", "crqb/misc", "vrnSm2OsCommonPollFreq"},
        {"poll frequency as an OID", FREQ, "o", "1.3.6.1", "crqb/misc", "vrnSm2OsCommonPollFreq"},
        {"battery enabled as a string", SM2 + ".2.2.4.0", "s", "3", "crqb/ctlr", "vrnSm2CntlrBatteryEnabled"},
    });
    EXPECT_EQ(board(), held);
    ASSERT_TRUE(polls(1));
    EXPECT_EQ(get(".2.3.1.0"), "INTEGER: 2");
    EXPECT_EQ(get(".2.2.18.0"), "STRING: \"4711\"");
    // An unsigned item, answered as a Counter, takes an Unsigned32 as well.
    const ToolRun r = tool("snmpset", {SM2 + ".2.2.4.0", "u", "3"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get(".2.2.4.0"), "Counter32: 3");
}

TEST_F(MgmtboarddTest, SystemIdShowsEveryDigitTheBoardKeeps) {
    start({{"system_id", "1234567890"}});
    EXPECT_EQ(get(".2.2.18.0"), "STRING: \"1234567890\"");
}

// A model 4 board whose first status answer is missed (its time set at the
// start takes the first query): the model comes from the next poll.
TEST_F(MgmtboarddTest, ModelOfABoardWhoseFirstStatusAnswerIsMissed) {
    const json model4 = {{"smif", {{"capability", "0x20000"}}}, {"status", {{"model_valid", 1}, {"model", 1}}}};
    start(model4, json::array({{{"node", "/dev/vrnhealth/crqd"}, {"on", "packet"}, {"request", 2}, {"after", 1},
                                {"times", 1}}}));
    EXPECT_TRUE(becomes(".2.2.21.0", "Counter32: 4")) << log();
    EXPECT_EQ(get(".2.2.4.0"), "Counter32: 4") << "no settable battery";
    EXPECT_EQ(get(".2.2.3.0"), "Counter32: 1") << "no video status";
    EXPECT_EQ(get(".2.2.12.0"), "Counter32: 3");
    EXPECT_EQ(get(".2.2.15.0"), "STRING: \"RQB0123456789\"");
}

TEST_F(MgmtboarddTest, TrapCarriesTheValueOfThePollThatRaisedIt) {
    start();
    scenario({{"status", {{"self_test", 6}, {"battery", "0x8000"}}}});
    ASSERT_TRUE(sink->wait_for(2, 15000)) << sink->log();
    const auto traps = sink->traps();
    EXPECT_EQ(traps[0].specific, 9004);
    EXPECT_EQ(traps[1].specific, 9005);
    ASSERT_EQ(traps[1].vars.size(), 3u);
    EXPECT_EQ(traps[1].vars[2].oid, "." + SM2 + ".2.2.9");
    EXPECT_EQ(traps[1].vars[2].value, "6") << "the trap carries this poll's value";
    EXPECT_TRUE(becomes(".1.3.0", "INTEGER: 3"));
    if (mail_can_arrive()) {
        for (auto end = test_clock::now() + 10s; fake_mails(root->dir()).size() < 2 && test_clock::now() < end;)
            std::this_thread::sleep_for(50ms);
        const auto mails = fake_mails(root->dir());
        ASSERT_GE(mails.size(), 2u);
        EXPECT_NE(mails[1].find("Trap-ID=9005"), std::string::npos) << mails[1];
    }
}

TEST_F(MgmtboarddTest, BoardThatStopsAnsweringIsReportedAndTheAgentStays) {
    start();
    // Every status query missed and the recovery failing too.
    scenario(json::object(), json::array({{{"node", "/dev/vrnhealth/crqd"}, {"on", "packet"}, {"request", 2}},
                                          {{"node", "/dev/vrnhealth/crqd"}, {"on", "ioctl"}, {"request", "0x5A04"}},
                                          {{"node", "/dev/vrnhealth/crqd"}, {"on", "ioctl"}, {"request", "0x5A02"}}}));
    ASSERT_TRUE(sink->wait_for(1, 15000)) << sink->log();
    EXPECT_EQ(sink->traps()[0].specific, 9006);
    EXPECT_TRUE(becomes(".2.2.17.0", "Counter32: 3"));
    EXPECT_TRUE(becomes(".1.3.0", "INTEGER: 4"));
    EXPECT_EQ(waitpid(agent, nullptr, WNOHANG), 0) << "mgmtboardd still runs";
    // The board answers again.
    scenario(json::object());
    EXPECT_TRUE(becomes(".2.2.17.0", "Counter32: 2"));
    EXPECT_TRUE(becomes(".1.3.0", "INTEGER: 2"));
}

TEST_F(MgmtboarddTest, NetworkSettingsOfAClassOneBoardFollowTheBoard) {
    const json class1 = {{"smif", {{"capability", "0x20000"}}}};
    start(class1);
    // Addresses go out as their four bytes, most significant first.
    const std::pair<const char *, const char *> want[] = {
        {".2.4.1.1.1.1", "INTEGER: 1"},
        {".2.4.1.1.20.1", "STRING: \"Quorell 56K PC Card Modem\""},
        {".2.5.1.1.2.2", "STRING: \"Quorell 10/100 board adapter\""},
        {".2.5.1.1.4.2", "Hex-STRING: 00 10 A4 C0 FF EE "},
        {".2.5.1.1.5.2", "Hex-STRING: C0 A8 01 0A "},
        {".2.5.1.1.6.2", "Hex-STRING: FF FF FF 00 "},
        {".2.5.1.1.9.2", "INTEGER: 100"},
        {".2.5.1.1.11.2", "INTEGER: 2"},
        {".2.5.1.1.13.2", "Hex-STRING: C0 A8 01 01 "},
        {".2.5.2.1.2.2", "Counter32: 1048576"},
        {".2.5.2.1.9.2", "Counter32: 2097152"},
    };
    for (const auto &[arc, value] : want) EXPECT_EQ(get(arc), value) << arc;
    json changed = class1;
    changed["nic"] = {{"ip", "10.0.0.5"}, {"gateway", "10.0.0.1"}, {"speed", 1000}, {"stats", {{"recv_bytes", 7}}}};
    scenario(changed);
    EXPECT_TRUE(becomes(".2.5.1.1.5.2", "Hex-STRING: 0A 00 00 05 "));
    EXPECT_EQ(get(".2.5.1.1.13.2"), "Hex-STRING: 0A 00 00 01 ");
    EXPECT_EQ(get(".2.5.1.1.9.2"), "INTEGER: 1000");
    EXPECT_EQ(get(".2.5.2.1.9.2"), "Counter32: 7");
    // A failed adapter fails the board.
    changed["nic"]["condition"] = 4;
    scenario(changed);
    EXPECT_TRUE(becomes(".2.5.1.1.11.2", "INTEGER: 4"));
    EXPECT_TRUE(becomes(".1.3.0", "INTEGER: 4"));
}

TEST_F(MgmtboarddTest, BoardRequestGetsSnmpdsAnswerThroughThePassThrough) {
    // The board asks for the board's own serial number and system id.
    const json queue = json::array({board_get(77, ".2.2.15.0", 4242), board_get(78, ".2.2.18.0", 4243)});
    start({{"passthru", queue}});
    ASSERT_TRUE(wait_pass_answers(2)) << log();
    // Each packet is answered by a thread of its own: the answers may come
    // down in either order, and the board tells them by their numbers.
    auto answers = pass_answers();
    ASSERT_EQ(answers.size(), 2u);
    std::sort(answers.begin(), answers.end(),
              [](const json &a, const json &b) { return a.value("seq", -1) < b.value("seq", -1); });
    const std::pair<const char *, const char *> want[] = {{".2.2.15.0", "RQB0123456789"}, {".2.2.18.0", "4711"}};
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(want[i].first);
        const snmptest::Response r = board_answer(answers[i], 77 + int(i), 4242 + long(i));
        EXPECT_EQ(r.errstat, 0);
        ASSERT_EQ(r.vars.size(), 1u);
        EXPECT_EQ(snmptest::dotted(r.vars[0].oid), SM2.substr(0) + want[i].first);
        EXPECT_EQ(r.vars[0].type, 4) << "OCTET STRING";
        EXPECT_EQ(r.vars[0].octets, want[i].second);
        EXPECT_EQ(answers[i].value("length", 0), 12 + int(unhex(answers[i].value("answer", "")).size()));
    }
}

TEST_F(MgmtboarddTest, RestartedAgentLeavesOnePassThroughChild) {
    start({{"passthru", json::array()}});
    for (auto end = test_clock::now() + 10s; pass_child() == 0 && test_clock::now() < end;) std::this_thread::sleep_for(20ms);
    const int child = pass_child();
    ASSERT_GT(child, 0) << log();
    EXPECT_EQ(board_processes(), 2u) << "the agent and its child";
    kill(agent, SIGKILL);
    waitpid(agent, nullptr, 0);
    EXPECT_EQ(board_processes(), 1u) << "the child outlives the agent";
    agent = start_logged_program(*root, MGMTBOARDD, {"mgmtboardd", "-p", "1"}, root->path("/mgmtboardd.log"));
    bool refused = false;
    for (auto end = test_clock::now() + 15s; !refused && test_clock::now() < end; std::this_thread::sleep_for(50ms))
        refused = log().find("child of an earlier start still runs") != std::string::npos;
    ASSERT_TRUE(refused) << log();
    EXPECT_EQ(board_processes(), 2u) << "the new agent and the first child, no second child";
    EXPECT_EQ(pass_child(), child);
    // The one child still answers the board, once.
    scenario({{"passthru", json::array({board_get(5, ".2.2.15.0", 99)})}});
    ASSERT_TRUE(wait_pass_answers(1)) << log();
    const auto answers = pass_answers();
    ASSERT_EQ(answers.size(), 1u);
    const snmptest::Response r = board_answer(answers[0], 5, 99);
    ASSERT_EQ(r.vars.size(), 1u);
    EXPECT_EQ(r.vars[0].octets, "RQB0123456789");
}

}  // namespace
