// The overall condition in health/health: the worst condition that the
// seven components have reported.
#include "health_fixture.h"
#include "mib/condition.h"

namespace {

class ConditionTest : public HealthTest {
protected:
    // Read from the object's file, so the tests see what was written out and not only what is in
    // memory.
    int condition() { return file_int("health", 0); }
};

struct report {
    int condition;
    int component;
};

}  // namespace

TEST_F(ConditionTest, CreatedOkAfterDetectingTheMemoryLayout) {
    // Of the record's bytes 00 00 00 03 07 00, the 03 must come back as the memory type and the 07
    // as the error threshold.
    healthy({{"memory", {{"sit", {{"records", {{{"type", 12}, {"data", {{"hex", "00 00 00 03 07 00"}}}}}}}}}}});
    ASSERT_EQ(health_init(), 0);
    EXPECT_EQ(condition(), COND_OK);
    EXPECT_EQ(he().memory_layout.memory_type, 3);
    EXPECT_EQ(he().memory_layout.corr_error_threshold, 7);
    mib_obj *img = file("health");
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->name, "health/health");
    EXPECT_EQ(img->index_len, 0);
    EXPECT_STREQ(obj_items(img)[0].name, "vrnHeMibCondition");
    EXPECT_EQ(obj_items(img)[0].type, SIGNED);
    EXPECT_EQ(obj_items(img)[0].access, RD);
    std::free(img);
}

TEST_F(ConditionTest, WorstReportedConditionWins) {
    struct Case {
        const char *what;
        std::vector<report> reports;
        int want;
    };
    // The values 1 to 4 rank by size and 1 is the floor: the reports 9 and 0 are both ignored,
    // which leaves 1.
    const Case cases[] = {
        {"degraded above ok", {{2, COMP_CRITICAL_LOG}, {3, COMP_FTPS}, {2, COMP_CORRECTABLE_LOG}}, 3},
        {"recovered component lowers it",
         {{2, COMP_CRITICAL_LOG}, {3, COMP_FTPS}, {2, COMP_CORRECTABLE_LOG}, {2, COMP_FTPS}}, 2},
        {"one failed among degraded", {{3, COMP_CRITICAL_LOG}, {3, COMP_THERMAL}, {4, COMP_EVENT_LOG}}, 4},
        {"failed first, ok later", {{4, COMP_CRITICAL_LOG}, {2, COMP_EVENT_LOG}}, 4},
        {"ok after degraded in component order", {{3, COMP_CRITICAL_LOG}, {2, COMP_EVENT_LOG}}, 3},
        {"only other", {{1, COMP_ASR}}, 1},
        {"other and ok", {{1, COMP_ASR}, {2, COMP_POST}}, 2},
        {"not a condition counts for nothing", {{9, COMP_THERMAL}, {0, COMP_POST}}, 1},
        {"a failure cleared again", {{4, COMP_CORRECTABLE_LOG}, {2, COMP_CORRECTABLE_LOG}}, 2},
        {"the latest report of a component counts", {{3, COMP_ASR}, {1, COMP_ASR}}, 1},
    };
    for (const auto &c : cases) {
        // Reported conditions outlive health_init, so without this reset a 4 from one case would
        // still win in the next.
        for (int &v : he().component_condition) v = 0;
        ASSERT_EQ(health_init(), 0);
        for (const report &r : c.reports) EXPECT_EQ(set_component_condition(r.condition, r.component), 0) << c.what;
        EXPECT_EQ(condition(), c.want) << c.what;
        delete_obj(&obj_list, nullptr, 0);
    }
}

TEST_F(ConditionTest, FourFromAnyComponentGivesFour) {
    ASSERT_EQ(health_init(), 0);
    for (int failing = 0; failing < COMP_COUNT; ++failing) {
        // Odd components report 3 and even ones 2. With seven components at least two 3s remain
        // when the failing one goes back to 2, hence the 3 expected below.
        for (int c = 0; c < COMP_COUNT; ++c) set_component_condition(c % 2 ? 3 : 2, c);
        set_component_condition(4, failing);
        EXPECT_EQ(condition(), 4) << "component " << failing;
        set_component_condition(2, failing);
        EXPECT_EQ(condition(), 3) << "component " << failing;
    }
}

TEST_F(ConditionTest, ReportBeforeTheObjectIsKept) {
    // The -1 says there is no object to update yet, but the 3 is stored. The first report after
    // health_init takes the worst of all stored values, so 3 wins over the new 2.
    EXPECT_EQ(set_component_condition(3, COMP_CORRECTABLE_LOG), -1);
    ASSERT_EQ(health_init(), 0);
    EXPECT_EQ(condition(), COND_OK) << "created ok whatever was reported";
    EXPECT_EQ(set_component_condition(2, COMP_CRITICAL_LOG), 0);
    EXPECT_EQ(condition(), 3) << "the early report still counts";
}

TEST_F(ConditionTest, ComponentOutOfRangeIsRefused) {
    ASSERT_EQ(health_init(), 0);
    // -1 and COMP_COUNT are the nearest indexes outside the valid range. The 2 read at the end
    // shows that neither refused 4 entered the result.
    EXPECT_EQ(set_component_condition(4, -1), -1);
    EXPECT_EQ(set_component_condition(4, COMP_COUNT), -1);
    EXPECT_EQ(set_component_condition(2, COMP_THERMAL), 0);
    EXPECT_EQ(condition(), 2);
}
