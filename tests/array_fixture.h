// The drive array agent's own code over the simulated platform: a private
// root, a scenario built from the bundled storage server or from scratch,
// and the agent's state reset around each test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/array/poll.h"
#include "agents/array/state.h"
#include "common/agent.h"
#include "common/obj.h"
#include "sim_fixture.h"

class ArrayTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        reset_array_state();
        prog_name = "arraywatchd";
    }
    void TearDown() override {
        delete_obj(&obj_list, nullptr, 0);
        reset_array_state();
        SimTest::TearDown();
    }

    static json bundled() {
        std::ifstream in(std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-storage.json");
        return json::parse(in);
    }

    // A controller of driver "arx" or "nqdev" with its number, with `extra`
    // merged over a board of new features with one bus.
    static json controller(const char *driver, int number, const json &extra = json::object()) {
        json c = {{"board_id", "0x5A4E4050"}, {"firmware", "1.00"}, {"bus_addressing", true},
                  {"buses", 1}, {"drives_per_bus", 16}};
        c.merge_patch(extra);
        return {{"driver", driver}, {"number", number}, {"config", c}};
    }
    // The scenario of these controllers, both drivers' versions given, with
    // `more` merged over it.
    void controllers(const json &list, const json &more = json::object()) {
        json doc = {{"arx", {{"version", 0x010203}, {"controllers", json::object()}}},
                    {"nqdev", {{"version", 0x040506}, {"controllers", json::object()}}}};
        for (const json &c : list)
            doc[c["driver"].get<std::string>()]["controllers"][std::to_string(c["number"].get<int>())] = c["config"];
        doc.merge_patch(more);
        scenario(doc);
    }

    // The controller commands the simulated drivers were sent, as
    // "node code/unit/block".
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const json &e : journal("array_command"))
            out.push_back(e["node"].get<std::string>() + " " + std::to_string(e["command"].get<int>()) + "/" +
                          std::to_string(e["unit"].get<int>()) + "/" + std::to_string(e["block"].get<long>()));
        return out;
    }
    // One poll, with what it printed in log_.
    int poll() {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int rc = do_arx();
        log_ = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
        return rc;
    }
    // Polls with the journal's commands of the last one only.
    int poll_fresh() {
        std::filesystem::remove(sim_journal_path());
        return poll();
    }
    // How often the command was sent.
    size_t sent(const std::string &c) const {
        auto v = commands();
        return size_t(std::count(v.begin(), v.end(), c));
    }
    std::string log_;

    static std::string cmd(const char *node, int code, int unit = 0, long block = 0) {
        return std::string(node) + " " + std::to_string(code) + "/" + std::to_string(unit) + "/" +
               std::to_string(block);
    }
};
