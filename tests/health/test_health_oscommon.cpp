// The health agent's own objects: OsCommon with the settable poll
// frequency, the module description and the MIB revision.
#include <unistd.h>

#include "agents/health/oscommon.h"
#include "common/catobj.h"
#include "health_fixture.h"
#include "set_payload.h"

namespace {

// A set comes in two phases, 1 to test the value and 2 to commit it; set_poll_freq sends one
// phase, so a test has to make both calls in that order.
class OsCommonTest : public HealthTest {
protected:
    // A set of vrnHeOsCommonPollFreq through the agent's set handling.
    int set_poll_freq(int phase, int32_t value, int item = 0) {
        return agent_set_int("health/OsCommon", item, phase, value);
    }
};

// The values lie packed without padding, so each offset is the one before plus that item's size:
// the date at 266 takes 7 bytes and the purpose starts at 273.
struct item_shape {
    const char *name;
    uint8_t type;
    uint16_t size;
    uint8_t access;
    int offset;   // of the value in the data area
};

void expect_items(const mib_obj *img, const std::vector<item_shape> &want) {
    // A wrong count ends this helper before the loop can read past the items, but the calling test
    // goes on.
    ASSERT_EQ(img->item_count, want.size()) << img->name;
    for (size_t i = 0; i < want.size(); ++i) {
        const mib_item &it = obj_items(img)[i];
        EXPECT_STREQ(it.name, want[i].name);
        EXPECT_EQ(it.type, want[i].type) << want[i].name;
        EXPECT_EQ(it.max_size, want[i].size) << want[i].name;
        EXPECT_EQ(it.access, want[i].access) << want[i].name;
        EXPECT_EQ(it.state, ENABLED) << want[i].name;
        EXPECT_EQ(static_cast<const unsigned char *>(item_value(&it)) - obj_data(img), want[i].offset)
            << want[i].name;
    }
}

std::string text(const mib_obj *img, int item) {
    const mib_item &it = obj_items(img)[item];
    const char *p = static_cast<const char *>(item_value(&it));
    // A text that fills its field may have no closing zero, so the length is bounded by the field
    // size.
    return std::string(p, strnlen(p, it.max_size));
}

}  // namespace

TEST_F(OsCommonTest, ObjectsAsWritten) {
    // Set before oscommon_init, since the object takes its first value from the running period.
    set_poll_period(45);
    ASSERT_EQ(oscommon_init(), 0);
    ASSERT_EQ(health_rev_init(), 0);

    mib_obj *os = file("OsCommon");
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->index_len, 0);
    EXPECT_EQ(os->data_size, 4u);
    expect_items(os, {{"vrnHeOsCommonPollFreq", SIGNED, 4, RDWR, 0}});
    EXPECT_EQ(obj_get_int(os, 0), 45);
    EXPECT_NE(obj_items(os)[0].callback_word, 0u) << "bound to its set callback";
    std::free(os);

    mib_obj *m = file("OsCommonModule.0");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "health/OsCommonModule.0");
    EXPECT_EQ(m->index_len, 1);
    EXPECT_EQ(m->index[0], 0);
    // The five items take 4 + 256 + 6 + 7 + 256 = 529 bytes; 532 is the next multiple of 4.
    EXPECT_EQ(m->data_size, 532u);
    expect_items(m, {{"vrnHeOsCommonModuleIndex", SIGNED, 4, RD, 0},
                     {"vrnHeOsCommonModuleName", STRING, 256, RD, 4},
                     {"vrnHeOsCommonModuleVersion", STRING, 6, RD, 260},
                     {"vrnHeOsCommonModuleDate", RAW, 7, RD, 266},
                     {"vrnHeOsCommonModulePurpose", STRING, 256, RD, 273}});
    EXPECT_EQ(obj_get_int(m, 0), 0);
    EXPECT_EQ(text(m, 1), "Varnel Health Agent for RedHat Linux");
    EXPECT_EQ(text(m, 2), "");
    // The unset date still counts as 7 bytes long, with each of them zero.
    EXPECT_EQ(obj_items(m)[3].cur_len, 7);
    const auto *date = static_cast<const unsigned char *>(item_value(&obj_items(m)[3]));
    EXPECT_EQ(std::count(date, date + 7, 0), 7);
    EXPECT_EQ(text(m, 4), "To collect server Health data.");
    std::free(m);

    mib_obj *rev = file("health_rev");
    ASSERT_NE(rev, nullptr);
    expect_items(rev, {{"vrnHeMibRevMajor", SIGNED, 4, RD, 0}, {"vrnHeMibRevMinor", SIGNED, 4, RD, 4}});
    EXPECT_EQ(obj_get_int(rev, 0), 1);
    EXPECT_EQ(obj_get_int(rev, 1), 10);
    std::free(rev);
}

TEST_F(OsCommonTest, ExistingOsCommonFailsTheStep) {
    ASSERT_EQ(oscommon_init(), 0);
    EXPECT_EQ(oscommon_init(), -1);
    ASSERT_EQ(health_rev_init(), 0);
    EXPECT_EQ(health_rev_init(), -1);
}

TEST_F(OsCommonTest, PollFrequencySets) {
    struct Case {
        const char *what;
        int32_t value;
        int item;
        int test_rc, commit_rc;
        int period_after;
    };
    const Case cases[] = {
        {"ten seconds", 10, 0, 0, 0, 10},
        {"one second", 1, 0, 0, 0, 1},
        {"a long period", 86400, 0, 0, 0, 86400},
        {"zero is refused", 0, 0, -1, -1, 30},
        {"a negative period is refused", -5, 0, -1, -1, 30},
    };
    ASSERT_EQ(oscommon_init(), 0);
    for (const auto &c : cases) {
        // The variable, the object and its file all go back to 30, so that a refused value is
        // compared with 30 and not with what the case before committed.
        set_poll_period(30);
        obj_set_int(find_obj(&obj_list, 0, "health/OsCommon"), 0, 30);
        log_data(find_obj(&obj_list, 0, "health/OsCommon"));
        // A set must not arm the alarm anew. If the case of 10 did, alarm(0) below would give at
        // most 10 instead of nearly 400; the limit of 390 leaves ten seconds for a slow run.
        alarm(400);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(set_poll_freq(1, c.value), c.test_rc) << c.what;
        EXPECT_EQ(poll_period, 30) << c.what << ": the test phase changes nothing";
        EXPECT_EQ(set_poll_freq(2, c.value), c.commit_rc) << c.what;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Both phases enter the callback, even for a value it refuses.
        EXPECT_EQ(out, "entering: OsCommon's set_action\nentering: OsCommon's set_action\n") << c.what;
        EXPECT_EQ(poll_period, c.period_after) << c.what;
        EXPECT_EQ(file_int("OsCommon", 0), c.period_after) << c.what << ": the file shows the period";
        const unsigned left = alarm(0);
        EXPECT_GT(left, 390u) << c.what << ": the running alarm keeps its time";
    }
}

TEST_F(OsCommonTest, CallbackRefusesAnyOtherItem) {
    ASSERT_EQ(oscommon_init(), 0);
    mib_obj *o = find_obj(&obj_list, 0, "health/OsCommon");
    ASSERT_NE(o, nullptr);
    // The object has a single item, so a copy with another index plays the foreign item and the
    // object itself stays unchanged. The value 10 would be accepted for item 0, which leaves the
    // index as the reason for the refusal.
    mib_item other = obj_items(o)[0];
    other.item_index = 1;
    const int32_t v = 10;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(oscommon_set_action(1, o, &other, &v, 4), -1);
    EXPECT_EQ(oscommon_set_action(2, o, &other, &v, 4), -1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(poll_period, DEFAULT_POLL_PERIOD);
}
