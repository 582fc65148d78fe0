// Traps end to end: the stub agent raises a trap, the real Peer Manager
// sends it to each trap sink of the SNMP daemon's configuration (snmptrapd
// receives it) and once to the simulated board, which records the packet.
// A private snmpd plays the local SNMP daemon.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_mail.h"
#include "family.h"
#include "peer_harness.h"
#include "snmp/snmpd.h"
#include "snmp/trapd.h"

namespace {

using json = nlohmann::json;
using snmptest::TrapReceiver;

// Environment variables set for the programs a test starts, restored after.
class scoped_env {
public:
    void set(const std::string &name, const std::string &value) {
        // Only the first set of a name saves the old value. With a second set of the same name,
        // the saved value would otherwise become the test's own first value and the destructor
        // would restore that.
        if (!saved_.count(name)) {
            const char *old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~scoped_env() {
        for (const auto &[name, old] : saved_) {
            // An empty optional means the variable did not exist before, so it is removed again;
            // setting it to an empty string would leave it defined.
            if (old) setenv(name.c_str(), old->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// The SNMP daemon's configuration read by the Peer Manager, the local
// daemon it asks, the simulated platform with the board, the Peer Manager
// and a connected stub agent that takes commands.
class TrapsOutTest : public testing::Test {
protected:
    // The order matters: the local daemon comes first because its port goes into snmp.conf, the
    // files and environment variables must exist before the programs that inherit them start, and
    // the agent needs a running Peer Manager to connect to.
    void start(const std::string &daemon_conf, const std::string &sys_name = "e2ehost") {
        snmptest::SnmpdOptions o;
        o.with_module = false;
        // Both values come back in the tests: the system name and the overridden integer 3 are the
        // first two variables of a trap, ahead of the agent's own items.
        o.conf_lines = {"sysName " + sys_name, "override .1.3.6.1.4.1.32473.11.2.11.1.0 integer 3"};
        local_ = std::make_unique<snmptest::Snmpd>(o);
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/vlxtrape2e.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/snmpconf");
        // Each of these streams is a temporary, closed at the end of its statement, so the file is
        // complete on disk before a program is started.
        std::ofstream(dir_ + "/snmpconf/snmp.conf") << "defaultPort " << local_->port() << "\n";
        std::ofstream(dir_ + "/snmpconf/snmpd.conf") << daemon_conf;
        std::ofstream(dir_ + "/scenario.json") << "{}";
        env_.set("SNMPCONFPATH", dir_ + "/snmpconf");
        env_.set("VLX_SIM_SCENARIO", dir_ + "/scenario.json");
        rig_ = std::make_unique<peer_rig>([](const scoped_root &root, uint16_t base) {
            install_fake_mail(root.dir());
            return "vlxXSocketBase " + std::to_string(base) + "\ntrapemail " + root.dir() + "/bin/mailx -s trap root\n";
        });
        ASSERT_TRUE(rig_->ready()) << rig_->peer.err();
        agent_ = std::make_unique<stub_agent>(*rig_->root, "stubtrap",
                                              std::vector<std::string>{"-c", dir_ + "/commands"});
        // Waiting for the connection here lets a test send commands at once without racing the
        // agent's start.
        ASSERT_TRUE(rig_->peer.wait_err("Connect agent:", 10s)) << rig_->peer.err() << agent_->log();
    }
    void TearDown() override {
        // The log has to be printed before the rig is reset, and rig_ is null when start failed
        // early.
        if (HasFailure() && rig_) std::printf("Peer Manager:\n%s\n", rig_->peer.err().c_str());
        agent_.reset();
        rig_.reset();
        local_.reset();
        // With an error code remove_all reports failure without throwing, so a leftover directory
        // does not fail the test.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // Has the stub agent run `lines` at once.
    void agent_runs(const std::string &lines) {
        // The commands are written under another name and renamed, so the agent cannot read a
        // half-written file. The signal comes last, when the new file is in place; a further call
        // replaces the earlier commands.
        std::ofstream(dir_ + "/commands.new") << lines;
        std::filesystem::rename(dir_ + "/commands.new", dir_ + "/commands");
        agent_->signal(SIGUSR1);
    }
    bool agent_logged(const std::string &text, std::chrono::milliseconds timeout = 10s) {
        for (auto end = test_clock::now() + timeout; test_clock::now() < end; std::this_thread::sleep_for(20ms))
            if (agent_->log().find(text) != std::string::npos) return true;
        return false;
    }

    // Picks the board packets out of the simulator's journal in file order, skipping records of
    // other kinds. A journal that does not exist gives an empty list, which the test without sinks
    // relies on.
    std::vector<json> board_packets() const {
        std::vector<json> out;
        std::ifstream in(rig_->root->path("/var/spool/varnel/sim/journal.jsonl"));
        for (std::string line; std::getline(in, line);) {
            json e = json::parse(line);
            if (e.value("kind", "") == "board_packet") out.push_back(e);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the environment is restored after the programs
    // declared below are gone.
    scoped_env env_;
    std::string dir_;
    std::unique_ptr<snmptest::Snmpd> local_;
    std::unique_ptr<peer_rig> rig_;
    std::unique_ptr<stub_agent> agent_;
};

using FAMILY_SUITE(TrapsOut) = TrapsOutTest;

// Objects of a group this family serves, the same in both groups.
#if defined(VLX_FAMILY_SERVER)
const std::string PFX = "vrnSm2", GROUP = ".1.3.6.1.4.1.32473.9";
#else
// The two must name the same group: traps are raised with item names built from PFX and checked
// against OIDs built from GROUP.
const std::string PFX = "vrnDa", GROUP = ".1.3.6.1.4.1.32473.3";
#endif

// Two digits make one byte, so "2B23" gives 0x2B, 0x23. An odd last digit is dropped, and stoul
// throws on a pair that does not start with a hex digit.
std::vector<uint8_t> unhex(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}
// Reads the lowest byte first: 2B 23 00 00 is 0x232B, or 9003. There is no bounds check, so the
// caller must know that at + 3 lies inside the packet.
uint32_t le32_at(const std::vector<uint8_t> &p, size_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

TEST_F(FAMILY_SUITE(TrapsOut), AgentTrapReachesEverySinkWithItsItemsAndTheBoardOnce) {
    TrapReceiver own, shared;
    // The first sink names its own community and the second does not, so the second must fall back
    // to the trapcommunity line.
    start("trapcommunity e2etrap\n"
          "trapsink " + own.address() + " e2esink\n"
          "trapsink " + shared.address() + "\n");
    // One item of each value type, picked by index in the trap command. With the two leading
    // variables this makes the seven checked below.
    agent_runs("object carrier " + PFX + "MibCondition=signed:-3 " + PFX + "OsCommonPollFreq=unsigned:7 " + PFX +
               "OsCommonModuleName=string:board-ok " + PFX + "OsCommonModuleDate=raw:07CE0117000000 " + PFX +
               "MibRevMajor=oid:enterprises.32473.9\n"
               "trap 9005 stubtrap/carrier 0,1,2,3,4 Remote board changed\n");
    ASSERT_TRUE(agent_logged("stub: trap 9005 result 0\n")) << agent_->log();
    ASSERT_TRUE(own.wait_for(1)) << rig_->peer.err();
    ASSERT_TRUE(shared.wait_for(1)) << rig_->peer.err();
    const auto a = own.traps().at(0), b = shared.traps().at(0);
    EXPECT_EQ(a.community, "e2esink");
    EXPECT_EQ(b.community, "e2etrap");
    for (const auto &t : {a, b}) {
        EXPECT_EQ(t.enterprise, ".1.3.6.1.4.1.32473");
        EXPECT_EQ(t.generic, 6);
        EXPECT_EQ(t.specific, 9005);
        ASSERT_EQ(t.vars.size(), 7u);
        struct Want {
            std::string oid, type, value;
        } want[] = {
            {".1.3.6.1.2.1.1.5", "STRING", "e2ehost"},
            {".1.3.6.1.4.1.32473.11.2.11.1", "INTEGER", "3"},
            {GROUP + ".1.3", "INTEGER", "-3"},
            {GROUP + ".2.1.4.1", "INTEGER", "7"},
            {GROUP + ".2.1.4.2.1.2", "STRING", "board-ok"},
            {GROUP + ".2.1.4.2.1.4", "Hex-STRING", "07 CE 01 17 00 00 00 "},
            {GROUP + ".1.1", "OID", ".1.3.6.1.4.1.32473.9"},
        };
        for (size_t i = 0; i < std::size(want); ++i) {
            EXPECT_EQ(t.vars[i].oid, want[i].oid) << i;
            EXPECT_EQ(t.vars[i].type, want[i].type) << i;
            EXPECT_EQ(t.vars[i].value, want[i].value) << i;
        }
    }
    const auto packets = board_packets();
    // One packet although there are two sinks: the board's copy does not depend on how many sinks
    // are configured.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]["trap"]["specific"], 9005);
    const json &vars = packets[0]["trap"]["variables"];
    ASSERT_EQ(vars.size(), 7u);
    EXPECT_EQ(vars[5]["hex"], "07ce0117000000");
    EXPECT_EQ(vars[6]["oid_value"], "1.3.6.1.4.1.32473.9");
    // The packet must come from a process other than the agent that raised the trap.
    EXPECT_NE(packets[0]["pid"], agent_->pid());
    // Communities never reach the log.
    for (const char *c : {"e2esink", "e2etrap"}) EXPECT_EQ(rig_->peer.err().find(c), std::string::npos) << c;
    // The "trapemail" command had the trap's text first.
    if (mail_can_arrive()) {
        const auto mails = fake_mails(rig_->root->dir());
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0], "ARGS: -s trap root\nTrap-ID=9005\n\nRemote board changed\n");
    }
}

TEST_F(FAMILY_SUITE(TrapsOut), BoardPacketOfATrapWithoutItemsHasTheDocumentedLayout) {
    TrapReceiver sink;
    start("trapsink " + sink.address() + "\n", "hosta");
    agent_runs("trap 9003 - - Board battery low\n");
    ASSERT_TRUE(sink.wait_for(1)) << rig_->peer.err();
    EXPECT_EQ(sink.traps().at(0).vars.size(), 2u);
    const auto packets = board_packets();
    ASSERT_EQ(packets.size(), 1u);
    const auto p = unhex(packets[0]["hex"].get<std::string>());
    // The size follows from "hosta" being five bytes long; another host name would shift every
    // offset from 101 on.
    ASSERT_EQ(p.size(), 161u);
    // In little-endian words this starts with the packet's full size, 161; the fourth word is the
    // trap number 9003 and the last is the count of enterprise arcs, 7, which follow from offset
    // 24 to 52.
    const std::vector<uint8_t> head = {161, 0, 0, 0, 14, 0, 0, 0, 6, 0, 0, 0, 0x2B, 0x23, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 24), head);
    const uint32_t enterprise[] = {1, 3, 6, 1, 4, 1, 32473};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(le32_at(p, 24 + 4 * size_t(i)), enterprise[i]);
    EXPECT_EQ(le32_at(p, 52), 4u);
    // Eight arcs of four bytes start at 64 and end at 96, where the five bytes of the name begin.
    EXPECT_EQ(le32_at(p, 56), 8u);
    EXPECT_EQ(le32_at(p, 60), 5u);
    EXPECT_EQ(std::string(p.begin() + 96, p.begin() + 101), "hosta");
    EXPECT_EQ(le32_at(p, 101), 2u);
    // Eleven arcs from 113 end at 157, and the four-byte value there ends at 161, the packet's
    // size.
    EXPECT_EQ(le32_at(p, 105), 11u);
    EXPECT_EQ(le32_at(p, 109), 4u);
    EXPECT_EQ(le32_at(p, 113 + 4 * 6), 32473u);
    EXPECT_EQ(le32_at(p, 157), 3u);
}

TEST_F(FAMILY_SUITE(TrapsOut), WithoutTrapSinksOneWarningAndNothingSent) {
    // A trap2sink line alone does not count as a destination here, so the warning is still
    // expected.
    start("trap2sink 127.0.0.1:1 e2esink\n");
    agent_runs("trap 9003 - - one\ntrap 9004 - - two\n");
    ASSERT_TRUE(agent_logged("stub: trap 9004 result 0\n")) << agent_->log();
    // The second trap has been handled once the Peer Manager answers again.
    agent_runs("trap 9006 - - three\n");
    ASSERT_TRUE(agent_logged("stub: trap 9006 result 0\n"));
    const std::string warning = "No trap destination (host) is defined in snmpd.conf\n";
    ASSERT_TRUE(rig_->peer.wait_err(warning, 10s)) << rig_->peer.err();
    // A repeated warning can only be ruled out by giving it time to appear before counting.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(rig_->peer.count_err(warning), 1u) << rig_->peer.err();
    EXPECT_TRUE(board_packets().empty());
}

}  // namespace
