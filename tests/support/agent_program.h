// An agent program on a bundled simulated scenario, with the test playing
// the Peer Manager on the family queue.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_harness.h"
#include "healthy_scenario.h"
#include "platform/platform.h"

class AgentProgramTest : public AgentHarness {
protected:
    using json = nlohmann::json;

    // The program at `path`, run as `name`, on platform/scenarios/`bundled`.
    AgentProgramTest(std::string path, std::string name, std::string bundled)
        : path_(std::move(path)), name_(std::move(name)), bundled_(std::move(bundled)) {}

    void SetUp() override {
        AgentHarness::SetUp();
        scenario();
        setenv(PLAT_SCENARIO_ENV, (root + "/scenario.json").c_str(), 1);
    }
    void TearDown() override {
        unsetenv(PLAT_SCENARIO_ENV);
        AgentHarness::TearDown();
    }

    // The bundled scenario with `patch` merged over it.
    void scenario(const json &patch = json::object()) {
        std::ofstream(root + "/scenario.json") << bundled_scenario(bundled_, patch).dump(1);
    }
    void start(const std::vector<std::string> &options) {
        std::vector<std::string> args{name_};
        args.insert(args.end(), options.begin(), options.end());
        start_program(path_, args);
    }
    // How often `needle` stands in the agent's log so far.
    size_t count(const std::string &needle) {
        const std::string log = agent_log();
        size_t n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }

    // Starts with `options` and expects the start refused: the agent ends
    // with `status` (1, or 0 for the usage asked for) after logging each of
    // `logged`.
    void expect_refused(const std::vector<std::string> &options, const std::vector<std::string> &logged,
                        int status) {
        std::filesystem::remove(root + "/agent.log");
        start(options);
        EXPECT_EQ(wait_exit(), status);
        for (const std::string &line : logged) EXPECT_TRUE(wait_log(line, 100)) << line << agent_log();
    }
    // Whether `lines` stand in the agent's log in this order.
    testing::AssertionResult logged_in_order(const std::vector<std::string> &lines) {
        const std::string log = agent_log();
        size_t at = 0;
        for (const std::string &l : lines) {
            at = log.find(l, at);
            if (at == std::string::npos) return testing::AssertionFailure() << "not in order: " << l << "\n" << log;
        }
        return testing::AssertionSuccess();
    }

private:
    std::string path_, name_, bundled_;
};
