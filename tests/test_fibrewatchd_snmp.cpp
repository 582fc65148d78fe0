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

}  // namespace
