// The object store over another agent's kind and layout than the drive
// array agent's (whose tests cover its own kinds): when the write rules
// write a file, what a parked object keeps of what was written, the name
// index against a list changed behind it, and traps sent after the write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objstore.h"
#include "common/vipclib.h"
#include "queue_root.h"

namespace {

namespace fs = std::filesystem;
using fan_k = kit_kind<"health", "fan">;
constexpr fan_k::number FAN_STATUS = "vrnHeThermalFanStatus";

class ObjStore : public QueueRoot {
protected:
    void SetUp() override {
        QueueRoot::SetUp();
        group.create();
        trap_state = 0;
    }
    void TearDown() override {
        delete_obj(&list, nullptr, 0);
        group.remove();
        QueueRoot::TearDown();
    }
    std::string file(int n) const { return group.path(("fan." + std::to_string(n)).c_str()); }
    // Status of the fan's file; -1 without the file.
    int file_status(int n) const {
        mib_obj *o = read_obj(file(n).c_str());
        if (!o) return -1;
        const int v = obj_get_int(o, FAN_STATUS.index);
        std::free(o);
        return v;
    }

    queue_t list = nullptr;
    agent_group group{"health"};
    kit_store store{&list, {&group}, cat_packed_size};
};

// One step on fan 1: its status set, a write by the rule (with the file
// blocked by a directory, or what was written forgotten, first), then
// perhaps parked.
struct step {
    int status;
    write_rule rule;
    enum { plain, blocked, forgotten } before = plain;
    bool park = false;
    int rc = 0;
    bool written = true;
    unsigned copies = 1;  // of what was written, held by the store after the step
};
struct write_case {
    const char *what;
    std::vector<step> steps;
};

constexpr write_rule ON = write_rule::on_change, ALWAYS = write_rule::always;
const write_case write_cases[] = {
    {"on change: the first time, then only when the data differ",
     {{1, ON}, {1, ON, step::plain, false, 0, false}, {2, ON}}},
    {"always: with the data unchanged", {{1, ON}, {1, ALWAYS}}},
    {"a failed write is written at the next write, nothing changed",
     {{1, ON}, {2, ON, step::blocked, false, -1, false}, {2, ON}, {2, ON, step::plain, false, 0, false}}},
    {"what was forgotten is written again", {{1, ON}, {1, ON, step::forgotten}}},
    {"parked after a write, its values are what was written",
     {{1, ON, step::plain, true, 0, true, 0}, {1, ON, step::plain, false, 0, false}, {3, ON}}},
    {"parked after a failed write, the next write writes it",
     {{1, ON, step::plain, true, 0, true, 0},
      {2, ON, step::blocked, true, -1, false, 1},
      {2, ON, step::plain, true, 0, true, 0}}},
};

TEST_F(ObjStore, WriteRules) {
    for (const write_case &c : write_cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(store.create<fan_k>({1}));
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const step &s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            kit_object<fan_k> o = store.find<fan_k>({1});
            ASSERT_TRUE(o) << "found whole, parked or not";
            o.set(FAN_STATUS, s.status);
            fs::remove_all(file(1));
            if (s.before == step::blocked) fs::create_directories(file(1) + "/in_the_way");
            if (s.before == step::forgotten) store.forget_shadow(o.obj());
            EXPECT_EQ(store.write(o.obj(), s.rule), s.rc);
            if (s.before == step::blocked) fs::remove_all(file(1));
            EXPECT_EQ(file_status(1), s.written ? s.status : -1);
            if (s.park) {
                store.park(o.obj());
                EXPECT_TRUE(store.parked(find_obj(&list, 0, "health/fan.1")));
            }
            EXPECT_EQ(store.shadow_bytes(), s.copies * fan_k::packed_size);
        }
        delete_obj(&list, nullptr, 0);
        store = kit_store{&list, {&group}, cat_packed_size};
    }
}

// Objects the store did not make, and a list emptied and filled again,
// are found as the list holds them; a kind of a group not the store's is
// not made.
TEST_F(ObjStore, FindFollowsTheList) {
    mib_obj *outside = cat_create_obj(&list, fan_k::kind, file(2).c_str());
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(store.find(fan_k::kind, {2}), outside);
    EXPECT_EQ(kit_object_name(fan_k::kind, {2}), "health/fan.2");

    mib_obj *first = store.create(fan_k::kind, {1});
    ASSERT_NE(first, nullptr);
    store.park(first);
    delete_obj(&list, nullptr, 0);
    EXPECT_EQ(store.find(fan_k::kind, {1}), nullptr) << "the index forgets a list emptied whole";
    mib_obj *again = store.create(fan_k::kind, {1});
    EXPECT_EQ(store.find(fan_k::kind, {1}), again);

    EXPECT_EQ(store.create(kit_kind<"arx", "accel">::kind, {0}), nullptr);
    EXPECT_EQ(find_obj(&list, 0, "arx/accel.0"), nullptr);
}

// publish writes the file, then sends each trap in order, the write failed
// or not.
TEST_F(ObjStore, PublishSendsItsTrapsWrittenOrNot) {
    create_queue();
    kit_object<fan_k> o = store.create<fan_k>({4});
    ASSERT_TRUE(o);
    const std::vector<kit_trap> traps = {{{FAN_STATUS.index}, "fan failed", 6017}, {{}, "fan back", 6018}};
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "write failed" : "written");
        o.set(FAN_STATUS, blocked ? 4 : 3);
        if (blocked) {
            fs::remove(file(4));
            fs::create_directories(file(4) + "/in_the_way");
        }
        EXPECT_EQ(store.publish(o.obj(), ALWAYS, traps), blocked ? -1 : 0);
        EXPECT_EQ(file_status(4), blocked ? -1 : 3);
        for (int id : {6017, 6018}) {
            mail_buffer<PEER_RECV_LIMIT> in;
            ASSERT_GT(ipc_receive(PEER_MAIN_MBOX, in.msg(), PEER_RECV_LIMIT, 1), 0);
            EXPECT_EQ(reinterpret_cast<const trap_msg *>(in.payload())->trap_id, id);
        }
    }
}

}  // namespace
