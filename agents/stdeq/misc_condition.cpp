/*
 * Stores the group's overall condition in the misc object and writes it only on a change, by
 * comparing it with a remembered value.
 */
#include "agents/stdeq/misc_condition.h"

#include <string>

#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "mib/catalogue.h"

namespace {
constexpr const mib_cat_kind *misc_kind = mib_cat_kind_find(STDEQ_GROUP, "misc");
constexpr int CONDITION_ITEM = mib_cat_item_index(*misc_kind, "vrnSeMibCondition");
constexpr int8_t NONE_WRITTEN = 0;
// Starts at 0, outside the accepted 1 to 4, so the first valid condition is written.
int8_t last = NONE_WRITTEN;
}  // namespace

int misc_set_condition(int8_t condition) {
    mib_obj *misc = find_obj(&obj_list, 0, (std::string(STDEQ_GROUP) + "/misc").c_str());
    if (!misc || condition < 1 || condition > 4) return -1;
    if (condition == last) return 0;
    last = condition;
    obj_set_int(misc, CONDITION_ITEM, condition);
    stdeq_write_object(misc);
    return 0;
}

void misc_condition_reset() { last = NONE_WRITTEN; }
