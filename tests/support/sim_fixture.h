// A private root directory and scenario file for tests of the simulated
// platform, and the journal they leave.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "healthy_scenario.h"
#include "platform/platform.h"
#include "platform/sim_inspect.h"
#include "scoped_root.h"

class SimTest : public ::testing::Test {
protected:
    using json = nlohmann::json;

    void SetUp() override {
        dir_.emplace("/tmp/vlxsim");
        root_ = dir_->dir();
        scenario_path_ = root_ + "/scenario.json";
        setenv(PLAT_SCENARIO_ENV, scenario_path_.c_str(), 1);
        scenario(json::object());
        plat_reset();
    }

    void TearDown() override {
        unsetenv(PLAT_SCENARIO_ENV);
        plat_reset();
        dir_.reset();
    }

    // Replaces the scenario file whole, as a test changing the hardware does.
    void scenario(const json &doc) {
        const std::string tmp = scenario_path_ + ".tmp";
        std::ofstream(tmp) << doc.dump(1);
        std::filesystem::rename(tmp, scenario_path_);
    }

    // The bundled example scenario with `patch` merged over it.
    void healthy(const json &patch = json::object()) {
        scenario(healthy_scenario(patch));
    }

    // Journal entries, those of `kind` when it is given.
    std::vector<json> journal(const std::string &kind = "") const {
        std::vector<json> out;
        std::ifstream in(sim_journal_path());
        for (std::string line; std::getline(in, line);) {
            json e = json::parse(line);
            if (kind.empty() || e.value("kind", "") == kind) out.push_back(e);
        }
        return out;
    }

    json last_request(const char *node) const { return json::parse(sim_last_request(node)); }

    std::string root_, scenario_path_;

private:
    std::optional<scoped_root> dir_;
};
