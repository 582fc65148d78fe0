// The drive array agent's own code over the simulated platform: a private
// root, a scenario built from the bundled storage server or from scratch,
// and the agent's state reset around each test.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/array/common.h"
#include "agents/array/poll.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "fake_mail.h"
#include "sim_fixture.h"

// One trap as the agent mailed it while unconnected, with the registry
// files as they were at that moment.
struct mailed_trap {
    std::string text;
    std::string dir;
};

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

    // An item of the object file `name` under the group directory.
    int file_int(const std::string &name, int item) {
        mib_obj *o = read_obj((arx_dir() + "/" + name).c_str());
        if (!o) return -999;
        int v = obj_get_int(o, item);
        std::free(o);
        return v;
    }
    std::string file_text(const std::string &name, int item) {
        mib_obj *o = read_obj((arx_dir() + "/" + name).c_str());
        if (!o) return "<none>";
        std::string v(static_cast<const char *>(item_value(obj_items(o) + item)));
        std::free(o);
        return v;
    }

    // Traps mail themselves to root while the agent is not connected; the
    // stand-in mail program keeps each text with a copy of the group's files.
    bool capture_traps() {
        if (!mail_can_arrive()) return false;
        const std::string root = vlx_root();
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::create_directories(root + "/traps");
        std::filesystem::create_directories(root + "/tmp");
        const std::string prog = root + "/bin/mailx";
        std::ofstream(prog) << "#!/bin/sh\n"
                            << "n=$(ls " << root << "/traps | wc -l)\n"
                            << "d=" << root << "/traps/$(printf %03d \"$n\")\n"
                            << "mkdir -p \"$d\" && cp " << arx_dir() << "/* \"$d\"/ 2>/dev/null\n"
                            << "cat > \"$d/mail\"\n";
        chmod(prog.c_str(), 0755);
        return true;
    }
    std::vector<mailed_trap> traps() const {
        std::vector<mailed_trap> out;
        const std::string dir = vlx_root() + "/traps";
        if (!std::filesystem::exists(dir)) return out;
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        for (const std::string &d : names) {
            std::ifstream in(d + "/mail");
            out.push_back({{std::istreambuf_iterator<char>(in), {}}, d});
        }
        return out;
    }
    static std::string vlx_root() { return std::getenv("VLX_ROOT"); }
    static int snapshot_int(const mailed_trap &t, const std::string &file, int item) {
        mib_obj *o = read_obj((t.dir + "/" + file).c_str());
        if (!o) return -999;
        int v = obj_get_int(o, item);
        std::free(o);
        return v;
    }
};

// The object families' tests: a poll period of 30 seconds, traps on, and
// polls that must succeed.
class ArrayObjectsTest : public ArrayTest {
protected:
    void SetUp() override {
        ArrayTest::SetUp();
        set_poll_period(30);
        trap_state = 0;
    }
    void TearDown() override {
        trap_state = 0;
        ArrayTest::TearDown();
    }
    void polls(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(poll(), 0) << log_;
    }
};
