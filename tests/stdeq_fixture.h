// In-process tests of the standard equipment agent's own code: a private
// root and scenario (the bundled healthy server unless a test changes it),
// the shared segment when a test attaches it, and the agent's process state
// put back afterwards.
#pragma once

#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "agents/stdeq/cpu.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/eisa.h"
#include "agents/stdeq/misc.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/romtable.h"
#include "agents/stdeq/shm.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/paths.h"
#include "common/segment.h"
#include "mib/catalogue.h"
#include "sim_fixture.h"

class StdeqTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        healthy();
        reset_stdeq_state();
    }
    void TearDown() override {
        delete_obj(&obj_list, nullptr, 0);
        reset_stdeq_state();
        SimTest::TearDown();
    }

    // The segment as the start-up leaves it, this process its only user.
    void attach() {
        std::filesystem::create_directories(vlx_path(SEHESHM_KEY_PATH));
        ASSERT_LT(shmget(seheshm_key(), 0, 0), 0) << "another segment has this root's key";
        ASSERT_EQ(shm_start(shm_board_block{0, -1, {}}), 0);
    }
    // The misc object that carries the overall condition, 2 at creation.
    static mib_obj *make_misc() { return misc_object_create(stdeq_obj_path("misc").c_str()); }
    static int32_t condition() { return file_int("misc", "vrnSeMibCondition"); }

    // An item of the object's file as written, read back; -999 without a file.
    static int32_t file_int(const std::string &name, const char *item) {
        mib_obj *o = read_obj(stdeq_obj_path(name.c_str()).c_str());
        if (!o) return -999;
        int32_t v = -998;
        const int i = find_item(item, o);
        if (i >= 0) std::memcpy(&v, item_value(obj_items(o) + i), sizeof v);
        std::free(o);
        return v;
    }
    static std::string file_text(const std::string &name, const char *item) {
        const std::string t = file_bytes(name, item, false);
        return t.c_str();
    }
    // A RAW item's bytes in use.
    static std::string file_raw(const std::string &name, const char *item) { return file_bytes(name, item, true); }
    static std::string file_bytes(const std::string &name, const char *item, bool in_use) {
        mib_obj *o = read_obj(stdeq_obj_path(name.c_str()).c_str());
        if (!o) return "(none)";
        const int i = find_item(item, o);
        std::string t = "(no item)";
        if (i >= 0) {
            const mib_item &it = obj_items(o)[i];
            t.assign(static_cast<const char *>(item_value(&it)), in_use ? it.cur_len : it.max_size);
        }
        std::free(o);
        return t;
    }
    static bool exists(const std::string &name) { return std::filesystem::exists(stdeq_obj_path(name.c_str())); }

    // The scenario with these ROM table records ({type, bytes}) in place of
    // the bundled ones, and `patch` merged over it.
    void rom_table(const json &records, const json &patch = json::object()) {
        json doc = healthy_scenario(patch);
        doc["memory"]["sit"]["records"] = records;
        scenario(doc);
    }
    static json record(int type, const std::vector<int> &bytes) { return {{"type", type}, {"data", bytes}}; }
    static json record(int type, const std::vector<uint8_t> &bytes) { return {{"type", type}, {"data", bytes}}; }
};
