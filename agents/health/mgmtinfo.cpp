// The kind of management display the command node reports, written once
// at start. The display text is always empty.
#include <cstdint>
#include <string>

#include "agents/health/devices.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "mib/catalogue.h"

namespace {

constexpr const mib_cat_kind *mgmt_kind = mib_cat_kind_find(HEALTH_GROUP, "mgmt_info");
static_assert(mgmt_kind->index_len == 0 && mgmt_kind->items.size() == 2);

enum { ITEM_TYPE, ITEM_TEXT };
enum : uint16_t { CMD_PRESENT = 1071, CMD_DETAILS = 1072 };
constexpr unsigned DATA_SIZE = 4 + 256;   // a word and a 256-byte text field
enum { DISPLAY_NONE = 1, DISPLAY_THERE = 3 };

}  // namespace

int mgmt_info_init() {
    const std::string name = std::string(HEALTH_GROUP) + "/" + mgmt_kind->object;
    mib_obj *o = find_obj(&obj_list, 0, name.c_str());
    if (!o) o = cat_create_obj(&obj_list, *mgmt_kind, health_obj_path(mgmt_kind->object).c_str(), DATA_SIZE);
    if (!o) return -1;
    obj_set_int(o, ITEM_TYPE, DISPLAY_NONE);
    obj_set_text(o, ITEM_TEXT, "");
    uint8_t present[2];
    int rc = cdt_ask(CMD_PRESENT, 0, present, sizeof present);
    if (present[0] && present[1]) {
        uint8_t details[9];
        rc = cdt_ask(CMD_DETAILS, 0, details, sizeof details);
        if (details[0]) obj_set_int(o, ITEM_TYPE, DISPLAY_THERE);
    }
    log_data(o);
    return rc;
}
