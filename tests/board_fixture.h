// In-process tests of the board agent's own code: a private root and
// scenario (the bundled healthy server with its class 0 board unless a test
// changes it), the board node open, and the agent's process-wide state put
// back afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "agents/board/comfunc.h"
#include "agents/board/comm.h"
#include "agents/board/ctlr.h"
#include "agents/board/event.h"
#include "agents/board/misc.h"
#include "agents/board/nic.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/registry.h"
#include "rqb.h"
#include "sim_fixture.h"

// An item's position in its kind, by its catalogue name: a name the kind
// lacks does not build.
template <class K>
consteval int item_of(const char *name) {
    return typename K::item(name).index;
}
consteval int ct(const char *name) { return item_of<ctlr_k>(name); }
consteval int cm(const char *name) { return item_of<comm_k>(name); }
consteval int ev(const char *name) { return item_of<event_k>(name); }
consteval int nc(const char *name) { return item_of<niccfg_k>(name); }
consteval int ns(const char *name) { return item_of<nicstat_k>(name); }

class BoardTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        healthy();
        make_dirs(crqb_group_dir().c_str(), 1);
        log_set_tag(BOARD_LOG_TAG);
        set_trap_state(0);
    }
    void TearDown() override {
        alarm(0);
        reset_board_state();
        log_set_tag(nullptr);
        set_poll_period(DEFAULT_POLL_PERIOD);
        set_trap_state(0);
        set_set_state(0);
        SimTest::TearDown();
    }

    // The healthy server with `crqd` merged over its board and `faults` as
    // its fault list; the board node opened and "crqb/misc" made.
    void board(const json &crqd = json::object(), const json &faults = json::array()) {
        healthy({{"crqd", crqd}, {"faults", faults}});
        if (!crqb().node.valid()) crqb().node.reset(plat_open(RQB_NODE, O_RDWR));
        ASSERT_TRUE(crqb().node.valid());
        crqb().rqb_class = num_capability() & RQB_CAP_CLASS1 ? 1 : 0;
        if (!find_obj(&obj_list, 0, "crqb/misc")) {
            ASSERT_EQ(do_misc(), 1);
        }
    }
    // The patch of board() that makes the bundled board one of class 1.
    static json class1(json patch = json::object()) {
        patch["smif"] = {{"capability", "0x20000"}};
        return patch;
    }
    static void close_board() { crqb().node.reset(); }

    // Faults that make the board miss its answer to the `after`+1-th
    // packet of `command`, and its recovery fail too, so the exchange
    // reports no answer.
    static json no_answer(int command, int after = 0) {
        return json::array({{{"node", RQB_NODE}, {"on", "packet"}, {"request", command}, {"after", after}, {"times", 1}},
                            {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", "0x5A04"}},
                            {{"node", RQB_NODE}, {"on", "ioctl"}, {"request", "0x5A02"}}});
    }

    // One poll step: its result and what it logged.
    static std::pair<int, std::string> step(int (*run)()) {
        testing::internal::CaptureStderr();
        const int r = run();
        return {r, testing::internal::GetCapturedStderr()};
    }
    // One controller poll: its result and what it logged.
    std::pair<int, std::string> poll() { return step(do_ctlr); }

    static mib_obj *ctlr() { return find_obj(&obj_list, 0, "crqb/ctlr"); }
    static int32_t item(int n) { return obj_get_int_of(ctlr(), n); }
    static std::string text(int n) {
        const mib_item *it = obj_items(ctlr()) + n;
        const char *v = static_cast<const char *>(item_value(it));
        return std::string(v, strnlen(v, it->max_size));
    }
    static std::vector<uint8_t> raw(int n) {
        const mib_item *it = obj_items(ctlr()) + n;
        const auto *v = static_cast<const uint8_t *>(item_value(it));
        return {v, v + it->max_size};
    }
    // The board's overall condition as "crqb/misc" holds it.
    static int32_t condition() { return obj_get_int_of(find_obj(&obj_list, 0, "crqb/misc"), 2); }

    // Item values of the object file `name` ("ctlr", "comm.1") as last written.
    static mib_obj *file(const char *name) { return read_obj(crqb_obj_path(name).c_str()); }
    static int32_t file_int(const char *name, int item) {
        mib_obj *img = file(name);
        if (!img) return -1;
        int32_t v;
        std::memcpy(&v, item_value(obj_items(img) + item), sizeof v);
        std::free(img);
        return v;
    }
    static std::string file_text(const char *name, int item) {
        mib_obj *img = file(name);
        if (!img) return "<no file>";
        const mib_item *it = obj_items(img) + item;
        const char *v = static_cast<const char *>(item_value(it));
        std::string t(v, strnlen(v, it->max_size));
        std::free(img);
        return t;
    }
    static std::vector<uint8_t> file_raw(const char *name, int item) {
        mib_obj *img = file(name);
        if (!img) return {};
        const mib_item *it = obj_items(img) + item;
        const auto *v = static_cast<const uint8_t *>(item_value(it));
        std::vector<uint8_t> out(v, v + it->max_size);
        std::free(img);
        return out;
    }

    // The board traps a log shows, in order (sent or not).
    static std::vector<int> traps(const std::string &log) {
        static const std::pair<const char *, int> lines[] = {
            {"unauthorised login trap", 9003}, {"Battery failed trap", 9004}, {"Self test error trap", 9005},
            {"Interface notresponding trap", 9006}, {"battery disconnected trap", 9007},
            {"Keyboard cable disconncted trap", 9008}, {"mouse cable disconncted trap", 9009},
            {"external power cable disconnected trap", 9010}};
        std::vector<std::pair<size_t, int>> found;
        for (const auto &[line, id] : lines)
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                found.push_back({at, id});
        std::sort(found.begin(), found.end());
        std::vector<int> ids;
        for (const auto &f : found) ids.push_back(f.second);
        return ids;
    }

    // The board packets of `command` that the simulated board received.
    std::vector<json> packets(int command) const {
        std::vector<json> out;
        for (const auto &e : journal("board_packet"))
            if (e.value("command", -1) == command) out.push_back(e);
        return out;
    }

private:
    static int32_t obj_get_int_of(const mib_obj *o, int n) {
        int32_t v;
        std::memcpy(&v, item_value(obj_items(o) + n), sizeof v);
        return v;
    }
    uint64_t num_capability() const {
        std::ifstream in(scenario_path_);
        const json doc = json::parse(in);
        const json cap = doc["crqd"]["smif"]["capability"];
        return cap.is_string() ? std::stoull(cap.get<std::string>(), nullptr, 0) : cap.get<uint64_t>();
    }
};
