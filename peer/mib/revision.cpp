// The made-up revision and condition objects: 1.3.6.1.4.1.32473.G.1.1.0
// (revision major), .2.0 (revision minor) and .3.0 (condition) of every
// served group G except the board's, answered from the family's MIB group
// table while the group's agent has written no file for them.
#include "peer/mib/revision.h"

#include <cstdint>
#include <string>

#include "common/groups.h"
#include "common/log.h"
#include "family.h"

namespace {

// Sub-identifier positions, counted from 0.
constexpr int GROUP_AT = 7;
constexpr int ONE_AT = 8;
constexpr int WHICH_AT = 9;
constexpr int ZERO_AT = 10;
constexpr int MADE_UP_LEN = 11;
// The board's group: its agent always writes its own revision objects.
constexpr uint32_t NO_MADE_UP_GROUP = 9;
constexpr uint32_t ENTERPRISE_PREFIX[] = {1, 3, 6, 1, 4, 1, VARNEL_ENTERPRISE};

enum : uint32_t { REV_MAJOR = 1, REV_MINOR = 2, CONDITION = 3 };

// The table's value for the group, or -1 (no such object or group).
int made_up(uint32_t group, uint32_t which) {
    if (group == NO_MADE_UP_GROUP || group > INT32_MAX) return -1;
    int g = static_cast<int>(group);
    switch (which) {
    case REV_MAJOR: return group_rev_major(g);
    case REV_MINOR: return group_rev_minor(g);
    case CONDITION: return group_condition(g);
    default: return -1;
    }
}

vrn_value *integer_value(int v) {
    vrn_value *value = vrn_make_value();
    if (!value) return nullptr;
    value->type = VRN_INTEGER_TYPE;
    value->sval = v;
    return value;
}

std::string made_up_text(int group, uint32_t which) {
    return "1.3.6.1.4.1." + std::to_string(VARNEL_ENTERPRISE) + "." + std::to_string(group) + ".1." +
           std::to_string(which) + ".0";
}

// Kept for the life of the process; written by the receiver thread only.
vrn_oid *smallest_oid = nullptr;
vrn_oid *largest_oid = nullptr;
vrn_oid *working_oid = nullptr;

vrn_oid *make_kept(const char *what, const std::string &text) {
    vrn_oid *oid = vrn_make_oid_from_dot(text.c_str());
    if (!oid)
        log_printf(stderr, "is_there_next_mib_revision_or_condition: create %s %s failed\n", what, text.c_str());
    return oid;
}

bool have_kept_oids() {
    if (!smallest_oid) smallest_oid = make_kept("smallest_oid", made_up_text(first_group(), REV_MAJOR));
    if (!largest_oid) largest_oid = make_kept("largest_oid", made_up_text(last_group(), CONDITION));
    if (!working_oid) working_oid = make_kept("working_oid", made_up_text(last_group(), CONDITION));
    return smallest_oid && largest_oid && working_oid;
}

}  // namespace

vrn_value *mib_revision_value(const vrn_oid *oid) {
    if (oid->len != MADE_UP_LEN || oid->ids[ONE_AT] != 1 || oid->ids[ZERO_AT] != 0) return nullptr;
    for (int i = 0; i < GROUP_AT; ++i)
        if (oid->ids[i] != ENTERPRISE_PREFIX[i]) return nullptr;
    int v = made_up(oid->ids[GROUP_AT], oid->ids[WHICH_AT]);
    return v < 0 ? nullptr : integer_value(v);
}

vrn_value *is_there_next_mib_revision_or_condition(const vrn_oid *oid, vrn_oid **next) {
    if (!have_kept_oids()) return nullptr;
    if (vrn_oid_compare(oid, largest_oid) >= 0) return nullptr;
    const vrn_oid *candidate = nullptr;
    if (vrn_oid_compare(oid, smallest_oid) < 0) {
        candidate = smallest_oid;
    } else {
        // Between the two, so the OID holds a group between the smallest and
        // the largest served group.
        uint32_t group = oid->ids[GROUP_AT];
        working_oid->ids[GROUP_AT] = group;
        if (group_rev_major(static_cast<int>(group)) >= 0) {
            for (uint32_t which : {REV_MAJOR, REV_MINOR, CONDITION}) {
                working_oid->ids[WHICH_AT] = which;
                if (vrn_oid_compare(working_oid, oid) > 0) {
                    candidate = working_oid;
                    break;
                }
            }
        }
        if (!candidate) {
            int later = next_group(static_cast<int>(group));
            if (later < 0) return nullptr;
            working_oid->ids[GROUP_AT] = static_cast<uint32_t>(later);
            working_oid->ids[WHICH_AT] = REV_MAJOR;
            candidate = working_oid;
        }
    }
    int v = made_up(candidate->ids[GROUP_AT], candidate->ids[WHICH_AT]);
    if (v < 0) return nullptr;
    vrn_oid *copy = vrn_copy_oid(candidate);
    vrn_value *value = copy ? integer_value(v) : nullptr;
    if (!value) {
        vrn_free_oid(copy);
        return nullptr;
    }
    *next = copy;
    return value;
}
