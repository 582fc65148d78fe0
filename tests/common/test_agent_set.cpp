// An agent's handling of set requests: the checks, sets without callback,
// and the result contract of set callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/agent.h"
#include "common/obj.h"
#include "no_new_files.h"
#include "queue_root.h"
#include "set_payload.h"

// Feeds built set requests straight to agent_do_set and compares its result with the object in
// memory, the object's file and the callbacks that ran. SetUp creates one object in obj_list, lays
// seven items over a data block and writes the file, so memory and file start out equal. A test
// calls set_int or set, which builds the payload and passes it on; the callbacks note each call in
// `calls` before they decide. `calls` and set_state are shared by the tests, and SetUp puts both
// back.
queue_t obj_list = nullptr;

namespace {

struct call {
    int phase;
    int item;
    std::string value;
    int len;
    // Whether a NUL byte followed the value when the callback got it; the length alone would not
    // show that.
    bool terminated;
};
std::vector<call> calls;
// Copies the bytes out because a value inside a message or a string need not be aligned for an
// int.
int32_t int_of(const void *v) {
    int32_t x;
    std::memcpy(&x, v, 4);
    return x;
}

void record(int phase, const mib_item *item, const void *value, int len) {
    const char *v = static_cast<const char *>(value);
    // Reads v[len], one byte past the value, so a caller has to pass a buffer that reaches that
    // far.
    calls.push_back({phase, item->item_index, std::string(v, len), len, v[len] == '\0'});
}

// Refuses negative values; stores in phase 2 and has the file rewritten.
int store_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    record(phase, item, value, len);
    // The refusal holds in both phases and comes before any store, so a refused value never gets
    // into the item.
    if (int_of(value) < 0) return -1;
    if (phase == 2) std::memcpy(item_value(item), value, 4);
    return 0;
}

// Stores in phase 2 and keeps the file as it is.
int keep_file_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    record(phase, item, value, len);
    if (phase == 2) std::memcpy(item_value(item), value, 4);
    // Stands for results other than 0 and -1: the set is accepted, but the library does not
    // rewrite the file.
    return 5;
}

// These indexes have to match the define_item calls in SetUp. ITEMS, 7, is the item count and so
// also the first index that is out of range.
enum { I_NUM, I_TEXT, I_RO, I_OFF, I_STORE, I_KEEP, I_RAW, ITEMS };

// The object's data block, copied whole to and from the file image. ro follows text directly, so a
// text written past its 8 bytes would show up as a changed ro.
struct data {
    int32_t num;
    char text[8];
    int32_t ro;
    int32_t off;
    int32_t store;
    int32_t keep;
    unsigned char raw[4];
};

class FAMILY_SUITE(AgentSet) : public QueueRoot {
protected:
    void SetUp() override {
        QueueRoot::SetUp();
        calls.clear();
        // The state is a global, and a test that turns sets off would otherwise affect the ones
        // after it.
        set_state = 0;
        path = registry_root() + "/tgrp/tobj";
        obj = create_obj(&obj_list, next_obj_key(), path.c_str(), 0, sizeof(data), ITEMS);
        ASSERT_NE(obj, nullptr);
        mib_item *it = obj_items(obj);
        data *d = values();
        // Every item points into the object's own data block, so a store through item_value shows
        // in values(). The items differ in access, state and callback to cover one rule each.
        define_item(I_NUM, &it[I_NUM], "tNum", 4, SIGNED, RDWR, ENABLED, &d->num, nullptr);
        define_item(I_TEXT, &it[I_TEXT], "tText", 8, STRING, RDWR, ENABLED, d->text, nullptr);
        define_item(I_RO, &it[I_RO], "tRo", 4, SIGNED, RD, ENABLED, &d->ro, store_action);
        define_item(I_OFF, &it[I_OFF], "tOff", 4, SIGNED, RDWR, DISABLED, &d->off, store_action);
        define_item(I_STORE, &it[I_STORE], "tStore", 4, SIGNED, RDWR, ENABLED, &d->store, store_action);
        define_item(I_KEEP, &it[I_KEEP], "tKeep", 4, SIGNED, WR, ENABLED, &d->keep, keep_file_action);
        define_item(I_RAW, &it[I_RAW], "tRaw", 4, RAW, WR, ENABLED, d->raw, nullptr);
        // A common starting value of 5 makes an unwanted store visible in any of the numbers.
        d->num = d->ro = d->off = d->store = d->keep = 5;
        std::strcpy(d->text, "hello w");
        std::memcpy(d->raw, "\1\2\3\4", 4);
        // Comes after the items and values are in place, since this writes the file that the tests
        // compare with.
        ASSERT_EQ(log_data(obj), 0);
    }
    void TearDown() override {
        delete_obj(&obj_list, nullptr, 0);
        QueueRoot::TearDown();
    }

    data *values() { return reinterpret_cast<data *>(obj_data(obj)); }

    // The values as the object's file holds them.
    data file_values() {
        mib_obj *img = read_obj(path.c_str());
        // A file that cannot be read gives zeros, which differ from the starting 5 and so fail the
        // comparisons.
        data d {};
        if (img) std::memcpy(&d, obj_data(img), sizeof d);
        std::free(img);
        return d;
    }

    // A set request payload as the Peer Manager builds it.
    std::vector<unsigned char> request(const char *name, int item, int phase, const void *value, int len) {
        return set_payload(obj->mbox, name, item, phase, value, len);
    }

    // A null name means the object's own. The received size is the true size of the buffer, so
    // requests sent this way are well formed.
    int set(int item, int phase, const void *value, int len, const char *name = nullptr) {
        auto buf = request(name ? name : obj->name, item, phase, value, len);
        return agent_do_set(reinterpret_cast<set_request *>(buf.data()), static_cast<int>(buf.size()));
    }

    int set_int(int item, int phase, int32_t v, const char *name = nullptr) {
        return set(item, phase, &v, 4, name);
    }

    std::string path;
    mib_obj *obj = nullptr;
};

}  // namespace

TEST_F(FAMILY_SUITE(AgentSet), RefusalsChangeNothingAndCallNoCallback) {
    struct Case {
        const char *what;
        const char *name;   // null: the object's own name
        int item;
        int short_by;       // bytes missing from what arrived
        int value_len;      // as the request claims it
        int sets;           // set_state
    };
    const Case cases[] = {
        {"sets disabled", nullptr, I_STORE, 0, 4, -1},
        {"unknown object", "tgrp/other", I_STORE, 0, 4, 0},
        {"item index at the item count", nullptr, ITEMS, 0, 4, 0},
        {"negative item index", nullptr, -1, 0, 4, 0},
        {"read-only item", nullptr, I_RO, 0, 4, 0},
        {"disabled item", nullptr, I_OFF, 0, 4, 0},
        {"value and NUL not all received", nullptr, I_STORE, 4, 4, 0},
        {"fixed part cut short", nullptr, I_STORE, 9, 4, 0},
        {"negative value length", nullptr, I_STORE, 0, -1, 0},
        {"value length beyond the message", nullptr, I_STORE, 0, 100000, 0},
    };
    const int32_t seven = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        set_state = c.sets;
        // Sent as a commit, so that a request accepted by mistake would put 7 where 5 is expected.
        auto buf = request(c.name ? c.name : obj->name, c.item, 2, &seven, 4);
        auto *r = reinterpret_cast<set_request *>(buf.data());
        // Overwrites the length after the payload is built: the claim can then disagree with the
        // bytes present, as with 100000 for a 4-byte value.
        r->value_len = c.value_len;
        EXPECT_EQ(agent_do_set(r, static_cast<int>(buf.size()) - c.short_by), -1);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(values()->store, 5);
        EXPECT_EQ(values()->ro, 5);
        EXPECT_EQ(values()->off, 5);
        EXPECT_EQ(file_values().store, 5);
    }
}

TEST_F(FAMILY_SUITE(AgentSet), WithoutCallbackOnlyTheCommitStores) {
    EXPECT_EQ(set_int(I_NUM, 1, 42), 0);
    EXPECT_EQ(values()->num, 5) << "the test phase changes nothing";
    EXPECT_EQ(file_values().num, 5);
    EXPECT_EQ(set_int(I_NUM, 2, 42), 0);
    EXPECT_EQ(values()->num, 42);
    EXPECT_EQ(file_values().num, 42) << "the commit rewrites the file";

    // A commit of 2 bytes into a 4-byte raw item that held 1 2 3 4: the rest is cleared to zero,
    // with nothing of the old 3 and 4 left.
    EXPECT_EQ(set(I_RAW, 2, "\x9\x8", 2), 0);
    EXPECT_EQ(std::memcmp(file_values().raw, "\x9\x8\0\0", 4), 0);
    EXPECT_EQ(obj_items(obj)[I_RAW].cur_len, 4) << "the current length stays";
}

TEST_F(FAMILY_SUITE(AgentSet), TextValuesAreCutToTheMaximumAndLeaveNoTail) {
    struct Case {
        const char *value;
        const char *stored;   // the 8 bytes of the item afterwards
    };
    // The order matters: each value follows a longer or different one, so a leftover tail would be
    // seen. The 16 characters fill all 8 bytes and leave no NUL in the item; the empty text then
    // has to clear every one of them.
    const Case cases[] = {
        {"abc", "abc\0\0\0\0\0"},
        {"0123456789abcdef", "01234567"},
        {"", "\0\0\0\0\0\0\0\0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(set(I_TEXT, 2, c.value, static_cast<int>(std::strlen(c.value))), 0);
        // Compares all 8 bytes, because a string comparison would stop at the first NUL and miss a
        // tail, or run on when the item is full.
        EXPECT_EQ(std::memcmp(values()->text, c.stored, 8), 0);
        EXPECT_EQ(std::memcmp(file_values().text, c.stored, 8), 0);
        EXPECT_EQ(values()->ro, 5) << "the neighbouring value is untouched";
    }
}

TEST_F(FAMILY_SUITE(AgentSet), CallbackResults) {
    EXPECT_EQ(set_int(I_STORE, 1, 9), 0);
    EXPECT_EQ(set_int(I_STORE, 2, 9), 0);
    EXPECT_EQ(values()->store, 9);
    EXPECT_EQ(file_values().store, 9) << "result 0: the library rewrites the file";

    // The refusal already comes in the test phase, so the 9 committed before stays.
    EXPECT_EQ(set_int(I_STORE, 1, -2), -1) << "result -1 refuses";
    EXPECT_EQ(values()->store, 9);

    EXPECT_EQ(set_int(I_KEEP, 2, 11), 0) << "any other result accepts";
    EXPECT_EQ(values()->keep, 11);
    EXPECT_EQ(file_values().keep, 5) << "and leaves the file alone";

    // The refused set counts too, since the callback ran to refuse it: two calls for the 9, one
    // for -2 and one for the 11.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].phase, 1);
    EXPECT_EQ(calls[1].phase, 2);
    for (const call &c : calls) {
        EXPECT_EQ(c.len, 4);
        EXPECT_TRUE(c.terminated) << "the value reaches the callback NUL-terminated";
    }
    EXPECT_EQ(calls[3].item, I_KEEP);
    EXPECT_EQ(int_of(calls[3].value.data()), 11);
}

// Other letter case and an added index both miss; the last line sends the same item and value
// under the true name, so the name alone caused the refusals.
TEST_F(FAMILY_SUITE(AgentSet), ObjectNameMustMatchExactly) {
    EXPECT_EQ(set_int(I_NUM, 2, 1, "tgrp/TOBJ"), -1);
    EXPECT_EQ(set_int(I_NUM, 2, 1, "tgrp/tobj.1"), -1);
    EXPECT_EQ(set_int(I_NUM, 2, 1, "tgrp/tobj"), 0);
}

// A set whose rewrite of the object's file fails is refused (the Peer
// Manager then reports the failed commit) and leaves the object as it was,
// in memory and on disk; only a set that leaves the file alone goes through.
TEST_F(FAMILY_SUITE(AgentSet), SetWhoseFileCannotBeWrittenIsRefusedAndChangesNothing) {
    struct Case {
        const char *what;
        int item;
        int phase;
        int result;
        int calls;       // of the callback
        int32_t after;   // the item's value in memory afterwards
    };
    // A callback that returns 0 has the file rewritten in the test phase too, so even phase 1
    // fails here. In the commit the callback has already stored 42 in memory when the write fails,
    // and the 5 has to be put back. The row that keeps its 42 is last, so it cannot disturb the
    // others.
    const Case cases[] = {
        {"commit without callback", I_NUM, 2, -1, 0, 5},
        {"test phase of a callback that has the file rewritten", I_STORE, 1, -1, 1, 5},
        {"commit of a callback that has the file rewritten", I_STORE, 2, -1, 1, 5},
        {"commit of a callback that keeps the file", I_KEEP, 2, 0, 1, 42},
    };
    const data on_disk = file_values();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        int rc;
        {
            // The limit lives in this inner block alone, so it is lifted before the checks below
            // run.
            no_new_files limit;
            ASSERT_TRUE(limit.set());
            rc = set_int(c.item, c.phase, 42);
        }
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(static_cast<int>(calls.size()), c.calls);
        const int32_t *value = static_cast<const int32_t *>(item_value(&obj_items(obj)[c.item]));
        EXPECT_EQ(*value, c.after);
        const data now = file_values();
        EXPECT_EQ(std::memcmp(&on_disk, &now, sizeof now), 0) << "the file is as it was";
    }
    // Once the file can be written again, the refused values are nowhere.
    ASSERT_EQ(set_int(I_STORE, 2, 9), 0);
    // The commit above rewrites the whole object, so a refused 42 still held in memory for tNum
    // would have reached the file with it.
    EXPECT_EQ(file_values().num, 5);
    EXPECT_EQ(file_values().store, 9);
    EXPECT_EQ(values()->num, 5);
}
