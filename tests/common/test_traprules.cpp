// Status-change trap tables: which row a change fires, in table order, for
// plain rows and rows with more columns.
#include <gtest/gtest.h>

#include "common/traprules.h"
#include "mib/condition.h"

namespace {

// No row names COND_OTHER, so a change to that value fires nothing.
constexpr status_rule supply[] = {
    {COND_DEGRADED, 101},
    {COND_FAILED, 102},
    {COND_OK, 103},
};

// Further columns are added by deriving from status_rule; rule_fired returns the row in its own
// type, so item can be read without a cast.
struct carried_rule : status_rule {
    int item;   // the item the trap carries
};
// ANY_CHANGE matches whatever the new value is, so it has to come last: placed first, it would win
// each time and 201 would never fire.
constexpr carried_rule any_after_failed[] = {
    {{COND_FAILED, 201}, 7},
    {{ANY_CHANGE, 202}, 8},
};

struct change {
    int before, now;
    int trap;   // 0: none fires
};

TEST(StatusRules, ChangeFiresTheRowOfItsNewValue) {
    // The old value only decides whether there was a change: -1 to COND_OK still fires 103, while
    // equal values fire nothing.
    const change cases[] = {
        {COND_OK, COND_DEGRADED, 101}, {COND_OK, COND_FAILED, 102}, {COND_FAILED, COND_OK, 103},
        {COND_DEGRADED, COND_DEGRADED, 0}, {COND_OK, COND_OTHER, 0}, {-1, COND_OK, 103},
    };
    for (const change &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.now);
        const status_rule *r = rule_fired(supply, c.before, c.now);
        EXPECT_EQ(r ? r->trap : 0, c.trap);
    }
}

TEST(StatusRules, FirstMatchingRowWinsAndAnyChangeCatchesTheRest) {
    const change cases[] = {
        {COND_OK, COND_FAILED, 201}, {COND_OK, COND_DEGRADED, 202}, {COND_FAILED, COND_OK, 202},
        {COND_OK, COND_OK, 0},
    };
    for (const change &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.now);
        const carried_rule *r = rule_fired(any_after_failed, c.before, c.now);
        EXPECT_EQ(r ? r->trap : 0, c.trap);
        if (r) {
            EXPECT_EQ(r->item, r->trap == 201 ? 7 : 8) << "the row's own columns come with it";
        }
    }
    static_assert(rule_fired(supply, COND_OK, COND_FAILED)->trap == 102, "usable at compile time");
}

}  // namespace
