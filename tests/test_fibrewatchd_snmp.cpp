// The whole road for the fibre channel array agent: the bundled storage
// scenario, fibrewatchd writing its files, the storage Peer Manager and the
// machine's snmpd with our module answering an SNMP manager.
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "snmpd_chain.h"
#include "text_file.h"

namespace {

const std::string FCA = "1.3.6.1.4.1.32473.16";
const std::string MODULE_TABLE = FCA + ".2.1.4.2.1";

class FibrewatchdSnmp : public SnmpdChainTest {
protected:
    pid_t agent = -1;
    std::string log_path = root->dir() + "/fibrewatchd.log";

    void SetUp() override {
        start_chain();
        if (HasFatalFailure()) return;
        const std::string scenario = std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-storage.json";
        agent = start_logged_program(*root, FIBREWATCHD, {"fibrewatchd", "-p", "30", "-c", "unused"}, log_path,
                                     {{PLAT_SCENARIO_ENV, scenario}});
        ASSERT_TRUE(peer->wait_err("fibrewatchd", 20s))
            << "the agent connected: " << peer->err() << read_text_file(log_path);
    }
    void TearDown() override {
        if (agent > 0) {
            kill(agent, SIGKILL);
            waitpid(agent, nullptr, 0);
        }
        SnmpdChainTest::TearDown();
    }
};

TEST_F(FibrewatchdSnmp, AWalkShowsTheAgentsModuleRows) {
    const snmptest::ToolRun walk = tool("snmpwalk", {MODULE_TABLE});
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::vector<std::string> expected = {
        "." + MODULE_TABLE + ".1.0 = Counter32: 0",
        "." + MODULE_TABLE + ".1.1 = Counter32: 1",
        "." + MODULE_TABLE + ".2.0 = \"\"",
        "." + MODULE_TABLE + ".2.1 = \"\"",
        "." + MODULE_TABLE + ".4.0 = Hex-STRING: 00 00 00 00 00 00 00",
    };
    for (const std::string &line : expected) EXPECT_NE(walk.out.find(line), std::string::npos) << line << "\n" << walk.out;
    const snmptest::ToolRun get = tool("snmpget", {MODULE_TABLE + ".1.1"});
    EXPECT_NE(get.out.find("Counter32: 1"), std::string::npos) << get.out << get.err;
}

// What the status pass derives from the bundled box reaches a manager:
// the pair of controllers, the accelerator, the drives and the spare.
TEST_F(FibrewatchdSnmp, GetsAnswerTheValuesTheBundledBoxImplies) {
    const struct {
        std::string oid, value;
    } cases[] = {
        {FCA + ".1.2.0", "Counter32: 8"},                 // revision minor
        {FCA + ".1.3.0", "Counter32: 2"},                 // the agent's condition
        {FCA + ".2.7.1.1.8.5", "Counter32: 2"},           // host in slot 5: overall condition
        {FCA + ".2.7.1.1.7.5", "Hex-STRING: 01 00 01 00"},   // box 1 through both controllers
        {FCA + ".2.2.1.1.5.1.1", "Counter32: 2"},         // controller status
        {FCA + ".2.2.1.1.10.1.1", "Counter32: 3"},        // active
        {FCA + ".2.2.1.1.10.1.2", "Counter32: 4"},        // standby
        {FCA + ".2.2.1.1.8.1.2", "STRING: \"500805F30001A111\""},
        {FCA + ".2.2.2.1.3.1.1", "Counter32: 3"},         // accelerator enabled
        {FCA + ".2.2.2.1.6.1.1", "Counter32: 2"},         // batteries ok
        {FCA + ".2.2.2.1.13.1.1", "Counter32: 64"},
        {FCA + ".2.3.1.1.4.1.1", "Counter32: 2"},         // logical drive ok
        {FCA + ".2.3.1.1.6.1.1", "Counter32: 4294967295"},   // no rebuild
        {FCA + ".2.3.1.1.8.1.1", "Hex-STRING: 05"},       // spare in bay 5
        {FCA + ".2.5.1.1.6.1.4", "Counter32: 3"},         // a drive in use
        {FCA + ".2.5.1.1.8.1.0", "Counter32: 10000"},     // reference hours
        {FCA + ".2.5.1.1.43.1.5", "STRING: \"FD0A117005\""},
        {FCA + ".2.6.1.1.5.1.0", "Counter32: 80"},        // function test threshold
        {FCA + ".2.4.1.1.3.1.5", "Counter32: 2"},         // the spare
    };
    for (const auto &c : cases) {
        const snmptest::ToolRun get = tool("snmpget", {c.oid});
        EXPECT_NE(get.out.find("." + c.oid + " = " + c.value), std::string::npos) << c.oid << ": " << get.out << get.err;
    }
    // Six drives, each with its threshold row; nothing for bays without one.
    const snmptest::ToolRun walk = tool("snmpwalk", {FCA + ".2.5.1.1.6"});
    ASSERT_EQ(walk.status, 0) << walk.err;
    for (int bay = 0; bay < 6; ++bay)
        EXPECT_NE(walk.out.find("." + FCA + ".2.5.1.1.6.1." + std::to_string(bay) + " = "), std::string::npos) << walk.out;
    EXPECT_EQ(walk.out.find("." + FCA + ".2.5.1.1.6.1.6 = "), std::string::npos) << walk.out;
}

}  // namespace
