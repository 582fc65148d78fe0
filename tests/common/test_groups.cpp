// Built once per build family: the table lookups of the family in hand.
#include <gtest/gtest.h>

#include <vector>

#include "common/groups.h"
#include "common/vrnoid.h"
#include "family.h"
#include "mib/condition.h"

#if defined(VLX_FAMILY_SERVER)
// Checks the group lookups against a table of expected rows: revision numbers, condition, order of
// the groups and whether an object identifier falls into a served group. FAMILY_IS_SERVER picks
// the expected values, so the same tests cover either family under a suite name of its own. The
// rows of served must stay in ascending order, because the first, last and next checks take that
// order as the expected one.
#define GROUPS_SUITE ServerGroups
#else
#define GROUPS_SUITE StorageGroups
#endif

namespace {

struct Row { int group, major, minor, condition; };
// The groups each family serves, from its requirements; the condition of
// a group whose agent has written none is "other".
constexpr int OTHER = COND_OTHER;
const std::vector<Row> served = FAMILY_IS_SERVER
    ? std::vector<Row>{{1, 1, 10, OTHER}, {2, 1, 17, OTHER}, {6, 1, 11, OTHER}, {9, 1, 4, OTHER}}
    : std::vector<Row>{{3, 1, 17, OTHER}, {5, 1, 18, OTHER}, {7, 1, 1, OTHER}, {8, 1, 11, OTHER},
                       {16, 1, 7, OTHER}};

bool is_served(int g) {
    for (const auto &r : served)
        if (r.group == g) return true;
    return false;
}

}  // namespace

TEST(GROUPS_SUITE, ValueLookups) {
    for (const auto &r : served) {
        EXPECT_EQ(group_rev_major(r.group), r.major) << r.group;
        EXPECT_EQ(group_rev_minor(r.group), r.minor) << r.group;
        EXPECT_EQ(group_condition(r.group), r.condition) << r.group;
    }
    // Covers the gaps between the served groups as well as numbers below the first and above the
    // last.
    for (int g = -1; g <= 20; ++g) {
        if (is_served(g)) continue;
        EXPECT_EQ(group_rev_major(g), -1) << g;
        EXPECT_EQ(group_rev_minor(g), -1) << g;
        EXPECT_EQ(group_condition(g), -1) << g;
    }
}

TEST(GROUPS_SUITE, FirstLastAndNext) {
    EXPECT_EQ(first_group(), served.front().group);
    EXPECT_EQ(last_group(), served.back().group);
    // Walking with next_group from below the first visits every group in order.
    std::vector<int> walk;
    // The loop ends only on -1, so the lookup must move forward at each call.
    for (int g = next_group(0); g != -1; g = next_group(g)) walk.push_back(g);
    std::vector<int> want;
    for (const auto &r : served) want.push_back(r.group);
    EXPECT_EQ(walk, want);

    struct Case { int from, next; };
    // The start need not be a served group: from 3 the server family goes on to 6, and from 9 the
    // storage family goes on to 16.
    const std::vector<Case> cases = FAMILY_IS_SERVER
        ? std::vector<Case>{{2, 6}, {9, -1}, {0, 1}, {3, 6}, {-5, 1}, {100, -1}}
        : std::vector<Case>{{8, 16}, {16, -1}, {0, 3}, {3, 5}, {9, 16}, {17, -1}};
    for (const auto &c : cases) EXPECT_EQ(next_group(c.from), c.next) << c.from;
}

TEST(GROUPS_SUITE, OidsInServedGroups) {
    struct Case { const char *text; int server, storage; };
    // In 1.3.6.1.4.1.32473.3.1.1.0 the eighth number is 3, a storage group. The word enterprises
    // stands for the first six numbers, so enterprises.32473.6 has its 6 in the same place.
    const Case cases[] = {
        {"1.3.6.1.4.1.32473.3.1.1.0", 0, 1},
        {"1.3.6.1.4.1.32473.1.1.0", 1, 0},
        {"enterprises.32473.6", 1, 0},
        {"enterprises.32473.16.2", 0, 1},
        {"1.3.6", 0, 0},
        {"1.3.6.1.4.1.32473", 0, 0},
        {"9.9.9.9.9.9.9.9", 1, 0},      // only the eighth sub-identifier counts
        {"1.3.6.1.4.1.32473.4294967295", 0, 0},
        {"not an oid", 0, 0},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        int want = FAMILY_IS_SERVER ? c.server : c.storage;
        EXPECT_EQ(text_oid_in_groups(c.text), want) << c.text;
        // The parsed form must give the same answer as the text, also for texts that are no
        // identifier.
        vrn_oid *o = vrn_make_oid_from_dot(c.text);
        EXPECT_EQ(oid_in_groups(o), want) << c.text;
        vrn_free_oid(o);
    }
    EXPECT_EQ(oid_in_groups(nullptr), 0);
    EXPECT_EQ(text_oid_in_groups(nullptr), 0);
}
