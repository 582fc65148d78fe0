// The misc object helper: which items of each agent's misc kind it finds
// by name, what a new object holds, and the one result of its stores,
// seen in the files it writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/agent.h"
#include "common/agentgroup.h"
#include "common/catobj.h"
#include "common/miscobj.h"
#include "common/obj.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "tmp_root.h"

// The agent's object list, which an agent program defines.
queue_t obj_list = nullptr;

namespace {

// Looked up at compile time by agent and kind name, so the specs below can be constants too.
constexpr const mib_cat_kind *arx_misc = mib_cat_kind_find("arx", "misc");
constexpr const mib_cat_kind *crqb_misc = mib_cat_kind_find("crqb", "misc");
constexpr const mib_cat_kind *stdeq_misc = mib_cat_kind_find("stdeq", "misc");
constexpr const mib_cat_kind *fca_misc = mib_cat_kind_find("fca", "misc");
constexpr const mib_cat_kind *he_rev = mib_cat_kind_find("health", "health_rev");

// A set callback that accepts whatever it is given; the tests only need one to be present.
int set_nothing(int, mib_obj *, mib_item *, const void *, int) { return 0; }
// Ties the poll frequency to item 3, the item whose callback and stored period the tests look at.
constexpr poll_freq_spec crqb_freq = {crqb_misc, 3, 1, 60, false, nullptr, set_nothing};
// Revision 1.4 of the crqb kind; the 1 and the 4 must turn up as items 0 and 1 of the written
// file.
constexpr misc_spec crqb = misc_spec_of(*crqb_misc, 1, 4, &crqb_freq);

// A spec and the item positions expected in it; -1 stands for a kind that has no such item.
struct kind_case {
    const char *name;
    misc_spec spec;
    int major, minor, condition;
};

TEST(MiscSpec, ItemsAreFoundByTheirNamesInEachKind) {
    const kind_case cases[] = {
        {"arx", misc_spec_of(*arx_misc, 1, 17), 0, 1, 2},
        {"crqb", crqb, 0, 1, 2},
        {"stdeq", misc_spec_of(*stdeq_misc, 1, 9), 0, 1, 2},
        {"fca", misc_spec_of(*fca_misc, 1, 0), 0, 1, 2},
        {"health_rev, no condition", misc_spec_of(*he_rev, 1, 0), 0, 1, -1},
    };
    for (const kind_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.spec.rev_major_item, c.major);
        EXPECT_EQ(c.spec.rev_minor_item, c.minor);
        EXPECT_EQ(c.spec.condition_item, c.condition);
    }
}

class MiscObj : public TmpRoot {
protected:
    // The group directory must exist before an object is written into it. The period of 15 is only
    // a starting value that differs from the 20 set later.
    void SetUp() override {
        TmpRoot::SetUp();
        group.create();
        set_poll_period(15);
    }
    void TearDown() override {
        // The list is global, so an object left in it would be found by the next test's misc_find.
        delete_obj(&obj_list, nullptr, 0);
        group.remove();
        TmpRoot::TearDown();
    }
    std::string path() const { return group.path("misc"); }
    // Item `item` of the file; INT32_MIN without the file.
    int32_t file_int(int item) const {
        // Reads the file rather than the object in memory, so a store that changes only memory
        // does not pass. The image belongs to the caller and is freed below.
        mib_obj *o = read_obj(path().c_str());
        if (!o) return INT32_MIN;
        const int32_t v = obj_get_int(o, item);
        std::free(o);
        return v;
    }
    agent_group group{"crqb"};
};

TEST_F(MiscObj, NewObjectHoldsTheRevisionConditionOkAndThePollPeriodOnceWritten) {
    mib_obj *o = misc_create(crqb, path().c_str());
    ASSERT_NE(o, nullptr);
    // The create also puts the object on the agent's list, where misc_find gets the very same
    // pointer.
    EXPECT_EQ(misc_find(crqb), o);
    EXPECT_FALSE(std::filesystem::exists(path())) << "not written by the create";
    EXPECT_NE(obj_items(o)[3].callback_word, 0u) << "the poll frequency is settable";

    // Changed between create and write: the file must show 20, not the 15 in force at the create,
    // so the period is taken when writing.
    set_poll_period(20);
    EXPECT_EQ(misc_write(crqb, o), misc_result::stored);
    EXPECT_EQ(file_int(0), 1);
    EXPECT_EQ(file_int(1), 4);
    EXPECT_EQ(file_int(2), COND_OK);
    EXPECT_EQ(file_int(3), 20) << "the period when written";
    // A null object is reported as missing instead of being written.
    EXPECT_EQ(misc_write(crqb, nullptr), misc_result::missing);
}

TEST_F(MiscObj, ConditionStoresGiveOneResult) {
    struct step {
        bool made;
        int condition;
        misc_result result;
        int32_t in_file;   // the file's condition afterwards; INT32_MIN: no file
    };
    // The steps build on each other. The first runs before an object exists; from the second on
    // one object stays, so after the refused values 0 and 5 the file still holds the degraded
    // condition stored before them.
    const step steps[] = {
        {false, COND_FAILED, misc_result::missing, INT32_MIN},
        {true, COND_DEGRADED, misc_result::stored, COND_DEGRADED},
        {true, 0, misc_result::out_of_range, COND_DEGRADED},
        {true, 5, misc_result::out_of_range, COND_DEGRADED},
        {true, COND_OTHER, misc_result::stored, COND_OTHER},
        {true, COND_FAILED, misc_result::stored, COND_FAILED},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.condition);
        // Creates the object only once; the later steps find it on the list.
        if (s.made && !misc_find(crqb)) {
            ASSERT_NE(misc_create(crqb, path().c_str()), nullptr);
        }
        EXPECT_EQ(misc_store_condition(crqb, s.condition), s.result);
        EXPECT_EQ(file_int(2), s.in_file);
    }
}

TEST_F(MiscObj, UnwritableFileIsAWriteFailure) {
    ASSERT_NE(misc_create(crqb, path().c_str()), nullptr);
    // A directory with an entry in it can neither be replaced by a file nor removed by rmdir, so
    // the write fails even for root.
    std::filesystem::create_directory(path());   // a directory where the file goes
    std::filesystem::create_directory(path() + "/x");
    EXPECT_EQ(misc_store_condition(crqb, COND_DEGRADED), misc_result::write_failed);
    EXPECT_EQ(misc_write(crqb, misc_find(crqb)), misc_result::write_failed);
}

TEST_F(MiscObj, KindWithoutAConditionTakesNoCondition) {
    // The fixture only looks after the crqb group, so this one is made and removed here. Its
    // object still goes with the common list in TearDown.
    agent_group health("health");
    health.create();
    const misc_spec rev = misc_spec_of(*he_rev, 2, 3);
    ASSERT_NE(misc_create(rev, health.path("health_rev").c_str()), nullptr);
    // The object exists, but its kind has no condition item, and that gives the same result as
    // having no object. Writing it still works.
    EXPECT_EQ(misc_store_condition(rev, COND_OK), misc_result::missing);
    EXPECT_EQ(misc_write(rev, misc_find(rev)), misc_result::stored);
    health.remove();
}

}  // namespace
