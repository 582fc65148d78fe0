// Lookups in the build family's MIB group table.
#include "common/groups.h"

#include "common/vrnoid.h"
#include "family.h"

namespace {

// Position of the group's sub-identifier in an OID below the enterprise.
constexpr int GROUP_POSITION = 7;

// With several rows for one group the first one counts.
const mib_group_row *row_of(int group) {
    for (const auto &row : mib_group_table)
        if (row.group == group) return &row;
    return nullptr;
}

}  // namespace

int group_rev_major(int group) {
    const mib_group_row *r = row_of(group);
    return r ? r->rev_major : -1;
}

int group_rev_minor(int group) {
    const mib_group_row *r = row_of(group);
    return r ? r->rev_minor : -1;
}

int group_condition(int group) {
    const mib_group_row *r = row_of(group);
    return r ? r->condition : -1;
}

int first_group() {
    // Starting from row 0 needs a table with at least one row, but the rows may stand in any
    // order.
    int first = mib_group_table[0].group;
    for (const auto &row : mib_group_table)
        if (row.group < first) first = row.group;
    return first;
}

int last_group() {
    int last = mib_group_table[0].group;
    for (const auto &row : mib_group_table)
        if (row.group > last) last = row.group;
    return last;
}

// Walks the groups in ascending order whatever the table order: with rows 9, 5, 7 a call with 5
// gives 7, then 9, then -1. Begin such a walk with first_group.
int next_group(int group) {
    int next = -1;
    for (const auto &row : mib_group_table)
        if (row.group > group && (next == -1 || row.group < next)) next = row.group;
    return next;
}

int oid_in_groups(const vrn_oid *oid) {
    // Position 7 is the eighth sub-identifier, so an OID of seven or fewer has none to compare.
    if (!oid || oid->len <= GROUP_POSITION) return 0;
    uint32_t id = oid->ids[GROUP_POSITION];
    for (const auto &row : mib_group_table)
        if (static_cast<uint32_t>(row.group) == id) return 1;
    return 0;
}

int text_oid_in_groups(const char *dotted) {
    vrn_oid *oid = vrn_make_oid_from_dot(dotted);
    // A null OID counts as outside the groups, and the one made here is freed here.
    int in = oid_in_groups(oid);
    vrn_free_oid(oid);
    return in;
}
