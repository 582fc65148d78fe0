// Every agent program on the simulated platform: a stop asked for during
// the start-up poll removes what the start made, and a registry file that
// is deleted or damaged is written again at the next poll. The test plays
// the server family's Peer Manager; the storage agents run unconnected.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "any_agent.h"
#include "healthdrv.h"
#include "eventually.h"
#include "healthy_scenario.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

class AgentEnds : public AnyAgentTest {
protected:
    void run(const agent_program_info &a, const json &patch, const std::vector<std::string> &options) {
        scenario(bundled_scenario(a.scenario, patch));
        start(a, options);
    }
    std::string group(const agent_program_info &a) { return root + a.group; }
    bool journal_has(const std::string &kind) {
        std::ifstream in(root + "/var/spool/varnel/sim/journal.jsonl");
        for (std::string line; std::getline(in, line);)
            if (json::parse(line, nullptr, false).value("kind", "") == kind) return true;
        return false;
    }
    static off_t file_size(const std::string &path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
};

}  // namespace

// SIGTERM while a device call of the start-up is slow: the start finishes
// that call, the agent's stop runs and removes its group directory (and
// the standard equipment agent's shared segment), and the exit status is
// that of a requested stop.
TEST_F(AgentEnds, StopDuringTheStartUpRemovesWhatTheStartMade) {
    struct Case {
        const char *agent;
        json slow;   // the start-up call made slow
    };
    const Case cases[] = {
        {"vitalsd", {{"node", "/dev/vrnhealth/ccsm"}, {"on", "ioctl"}, {"request", CSM_GET_PCI_UTIL}}},
        {"hwinventd", {{"node", "/dev/vrnhealth/crom"}, {"on", "ioctl"}, {"after", 20}}},  // in the inventory
        {"mgmtboardd", {{"node", "/dev/vrnhealth/crqd"}, {"on", "ioctl"}, {"after", 4}}},
        {"fibrewatchd", {{"node", "/dev/sdb"}, {"on", "ioctl"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.agent);
        const agent_program_info &a = agent_program(c.agent);
        fs::remove_all(root + "/var/spool/varnel/sim");
        json slow = c.slow;
        slow["times"] = 1;
        slow["ms"] = 60000;
        run(a, {{"slow", json::array({slow})}}, {"-p", "30"});
        ASSERT_TRUE(eventually([&] { return journal_has("slow"); })) << agent_log();
        ASSERT_TRUE(fs::exists(group(a))) << "the start has made its directory";
        if (a.name == std::string("hwinventd")) {
            ASSERT_GE(shmget(seheshm_key(), 0, 0), 0);
        }
        kill(agent, SIGTERM);
        EXPECT_EQ(wait_exit(15000), 0) << agent_log();
        EXPECT_FALSE(fs::exists(group(a))) << agent_log();
        EXPECT_LT(shmget(seheshm_key(), 0, 0), 0) << "no segment is left";
        EXPECT_EQ(agent_log().find("poll failed"), std::string::npos) << agent_log();
        end_pass_through_child();
        while (receive(PEER_MAIN_MBOX, 0).count > 0) {
        }
    }
}

// An agent that writes a file only when its values change writes a deleted
// file, and one cut short, again at its next poll, whole.
TEST_F(AgentEnds, LostAndDamagedFilesAreWrittenAgainAtTheNextPoll) {
    struct Case {
        const char *agent;
        const char *file;   // the first file of the group whose name begins so
    };
    const Case cases[] = {
        {"vitalsd", "health_rev"},  {"hwinventd", "common."}, {"mgmtboardd", "common."},
        {"arraywatchd", "phys."},   // a parked drive object
        {"arraywatchd", "ctlr."},   {"fibrewatchd", "host."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + c.file);
        const agent_program_info &a = agent_program(c.agent);
        run(a, json::object(), {"-p", "1"});
        std::string path;
        ASSERT_TRUE(eventually([&] {
            if (!fs::exists(group(a))) return false;
            std::vector<std::string> names;
            for (const auto &e : fs::directory_iterator(group(a)))
                if (e.path().filename().string().rfind(c.file, 0) == 0) names.push_back(e.path());
            std::sort(names.begin(), names.end());
            if (!names.empty()) path = names.front();
            return !names.empty();
        }, 20000)) << agent_log();
        // A poll more, so that the file holds its settled values.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const std::string whole = read_text_file(path);
        ASSERT_GT(whole.size(), 252u);

        fs::remove(path);
        EXPECT_TRUE(eventually([&] { return file_size(path) == off_t(whole.size()); })) << agent_log();
        EXPECT_EQ(read_text_file(path), whole);

        fs::resize_file(path, whole.size() / 2);
        EXPECT_TRUE(eventually([&] { return file_size(path) == off_t(whole.size()); })) << agent_log();
        EXPECT_EQ(read_text_file(path), whole);
        EXPECT_NE(agent_log().find("log_data: file missing or damaged, written again, file = " + path),
                  std::string::npos);

        kill(agent, SIGTERM);
        EXPECT_EQ(wait_exit(15000), 0) << agent_log();
        fs::remove(root + "/agent.log");
        end_pass_through_child();
        while (receive(PEER_MAIN_MBOX, 0).count > 0) {
        }
    }
}
