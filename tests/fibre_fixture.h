// The fibre channel array agent's own code over the simulated fibre channel
// driver: a scenario made of adapters and controllers, and the agent's
// tables emptied around each test.
#pragma once

#include <csignal>
#include <string>

#include "agents/fibre/devices.h"
#include "agents/fibre/poll.h"
#include "agents/fibre/state.h"
#include "agents/fibre/transport.h"
#include "sim_fixture.h"

class FibreTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // A poll arms the alarm; it must not end the test program.
        std::signal(SIGALRM, SIG_IGN);
        reset_fibre_state();
    }
    void TearDown() override {
        reset_fibre_state();
        SimTest::TearDown();
    }

    static json adapter(int bus, int device, int function, const char *board_id = "0x5A4EA0EC") {
        return {{"bus", bus}, {"device", device}, {"function", function}, {"board_id", board_id}};
    }
    static json controller(const std::string &node, int adapter, int slot = 0, const std::string &serial = "") {
        return {{"node", node}, {"adapter", adapter}, {"box", 0}, {"slot", slot},
                {"serial", serial.empty() ? "CT-" + node.substr(5) : serial}};
    }
    // Writes a scenario of these adapters and controllers (one box), with
    // `extra` merged over the "fca" section and these faults. Controllers
    // and the disks of other drivers in `extra["other_disks"]` name their
    // node with "node".
    void fibre(const json &adapters, const json &controllers, json extra = json::object(),
               const json &faults = json::array()) {
        json disks = json::object();
        auto add = [&](json d) {
            const std::string node = d["node"];
            d.erase("node");
            disks[std::to_string(node.back() - 'a')] = d;
        };
        for (const auto &c : controllers) add(c);
        if (extra.contains("other_disks")) {
            for (const auto &d : extra["other_disks"]) add(d);
            extra.erase("other_disks");
        }
        json fca = {{"driver_version", {{"major", 2}, {"minor", 1}, {"revision", 4}}},
                    {"adapters", adapters},
                    {"boxes", json::array({{{"serial", "BOX1"}, {"logical_drives", {{{"unit", 0}}}}}})},
                    {"disks", disks}};
        fca.merge_patch(extra);
        scenario({{"fca", fca}, {"faults", faults}});
    }
    // One adapter at 4:2.0 with controllers on sdb and sdc, probed.
    void two_controllers(const json &faults = json::array()) {
        fibre(json::array({adapter(4, 2, 0)}), json::array({controller("/dev/sdb", 0, 0), controller("/dev/sdc", 0, 1)}),
              json::object(), faults);
        probe();
    }
    void probe() {
        fca_probe_devices();
        fca_assign_lc_node();
    }
    static json fault(const std::string &node, const std::string &on, int request = -1) {
        json f = {{"node", node}, {"on", on}};
        if (request >= 0) f["request"] = request;
        return f;
    }
    // The handle of the device entry on `path` (its descriptor, lc 0, node 0
    // when the path is not in the table).
    static fca_handle handle_of(const std::string &path) {
        for (int i = 0; i < fca_device_count(); ++i)
            if (fca_device_at(i).path == path) return {fca_device_at(i).fd, fca_device_at(i).lc, fca_device_at(i).node};
        return {-1, 0, 0};
    }
    static size_t count_of(const std::string &text, const std::string &needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
};
