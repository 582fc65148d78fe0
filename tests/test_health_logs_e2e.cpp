// The health agent's event log and critical error log on the whole road:
// the simulated server changed between polls, vitalsd, its registry files,
// the server Peer Manager and the machine's snmpd with our module, asked
// with snmpget and snmpset.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "healthy_scenario.h"
#include "peer_harness.h"
#include "platform/platform.h"
#include "snmpd_chain.h"
#include "text_file.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using snmptest::ToolRun;

const std::string EVENT_ENTRY = "1.3.6.1.4.1.32473.6.2.11.3.1";
const std::string CRIT_ENTRY = "1.3.6.1.4.1.32473.6.2.2.4.1";

json event(uint32_t number, int severity, int cls, int code, const json &data) {
    return {{"number", number}, {"severity", severity}, {"class", cls}, {"code", code}, {"data", data}};
}

class HealthLogsEndToEnd : public SnmpdChainTest {
protected:
    void SetUp() override {
        scenario_ = root->dir() + "/scenario.json";
        setenv(PLAT_SCENARIO_ENV, scenario_.c_str(), 1);
    }
    void TearDown() override {
        SnmpdChainTest::TearDown();
        unsetenv(PLAT_SCENARIO_ENV);
    }
    // The healthy server with `patch`; replaced whole, as the hardware changes.
    void server(const json &patch) {
        const std::string tmp = scenario_ + ".tmp";
        std::ofstream(tmp) << healthy_scenario(patch).dump(1);
        std::filesystem::rename(tmp, scenario_);
    }
    void event_log(uint32_t counter, const json &events) {
        server({{"cevt", {{"present", 1}, {"counter", counter}, {"events", events}}}});
    }
    // snmpget of one object until its answer holds `want` (or, with
    // `absent`, no longer does), at most 20 s. The last answer.
    std::string get_until(const std::string &oid, const std::string &want, bool absent = false) {
        std::string out;
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(100ms)) {
            out = tool("snmpget", {oid}).out;
            if ((out.find(want) != std::string::npos) != absent) break;
        }
        return out;
    }
    std::string journal() const { return read_text_file(vlx_path("/var/spool/varnel/sim/journal.jsonl")); }
    std::string scenario_;
};

TEST_F(HealthLogsEndToEnd, EventsComeAndGoAndAreMarkedHandled) {
    event_log(1, json::array({event(5, 9, 2, 1, {1, 0, 0, 2, 8, 45})}));
    start_chain();
    agent_program health(*root, VITALSD, {"vitalsd", "-p", "1"});
    ASSERT_TRUE(peer->wait_err("vitalsd", 10s)) << "connected: " << peer->err() << health.log();

    EXPECT_NE(get_until("." + EVENT_ENTRY + ".8.5", "System Overheating")
                  .find(".8.5 = STRING: \"System Overheating (Zone 2, Location Ambient, Temperature 45C)\""),
              std::string::npos);
    EXPECT_NE(tool("snmpget", {EVENT_ENTRY + ".2.5"}).out.find("INTEGER: 9"), std::string::npos);

    // One event appended: its object with its text.
    event_log(2, json::array({event(5, 9, 2, 1, {1, 0, 0, 2, 8, 45}), event(6, 3, 7, 3, {4})}));
    EXPECT_NE(get_until("." + EVENT_ENTRY + ".8.6", "EISA").find("STRING: \"EISA Expansion Board Error (Slot 4)\""),
              std::string::npos);

    // Marked handled: written back into the server's log.
    const ToolRun set = tool("snmpset", {EVENT_ENTRY + ".2.6", "i", "6"});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_NE(tool("snmpget", {EVENT_ENTRY + ".2.6"}).out.find("INTEGER: 6"), std::string::npos);
    EXPECT_NE(journal().find("\"what\":\"modify\""), std::string::npos) << journal();
    const ToolRun refused = tool("snmpset", {EVENT_ENTRY + ".2.6", "i", "5"});
    EXPECT_NE(refused.status, 0) << refused.out;

    // Event 5 removed while the log changed twice: its object goes.
    event_log(4, json::array({event(6, 3, 7, 3, {4})}));
    EXPECT_EQ(get_until("." + EVENT_ENTRY + ".8.5", "System Overheating", true).find("System Overheating"),
              std::string::npos);
    EXPECT_NE(tool("snmpget", {EVENT_ENTRY + ".8.6"}).out.find("EISA Expansion Board Error"), std::string::npos);
    EXPECT_EQ(health.stop(SIGTERM, 10s), 0);
}

TEST_F(HealthLogsEndToEnd, CriticalLogEntryIsRepairedThroughSnmpset) {
    // One unrepaired NMI at position 0 of a 4-entry log.
    server({{"firmware",
             {{"critical_log",
               {{"entry_size", 8}, {"newest", 0}, {"count", 4}, {"entries", {{{"hex", "02 ca 55 19 00 00 00 00"}}}}}}}}});
    start_chain();
    agent_program health(*root, VITALSD, {"vitalsd", "-p", "1"});
    ASSERT_TRUE(peer->wait_err("vitalsd", 10s)) << "connected: " << peer->err() << health.log();

    EXPECT_NE(get_until("." + CRIT_ENTRY + ".6.1", "NMI").find("STRING: \"!   05/14/2001 10am NMI - Expansion bus master timeout\""),
              std::string::npos);
    EXPECT_NE(tool("snmpget", {"1.3.6.1.4.1.32473.6.2.2.2.0"}).out.find("INTEGER: 3"), std::string::npos);
    EXPECT_NE(tool("snmpset", {CRIT_ENTRY + ".2.1", "i", "1"}).status, 0);
    const ToolRun set = tool("snmpset", {CRIT_ENTRY + ".2.1", "i", "2"});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_NE(journal().find("\"what\":\"mark_repaired\""), std::string::npos);
    // The next walk reads the entry back repaired; the log is ok again.
    EXPECT_NE(get_until("." + CRIT_ENTRY + ".6.1", "\"    05").find("NMI - Expansion bus master timeout"), std::string::npos);
    EXPECT_NE(get_until("1.3.6.1.4.1.32473.6.2.2.2.0", "INTEGER: 2").find("INTEGER: 2"), std::string::npos);
    EXPECT_EQ(health.stop(SIGTERM, 10s), 0);
}

}  // namespace
