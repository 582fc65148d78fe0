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
#include "common/objkit.h"
#include "mib/catalogue.h"

namespace {

using mgmt_k = kit_kind<"health", "mgmt_info">;
static_assert(mgmt_k::kind.index_len == 0 && mgmt_k::count == 2);
constexpr mgmt_k::number type_item = "vrnHeMgmtDisplayType";
enum : uint16_t { CMD_PRESENT = 1071, CMD_DETAILS = 1072 };
constexpr unsigned DATA_SIZE = 4 + 256;   // a word and a 256-byte text field
enum { DISPLAY_NONE = 1, DISPLAY_THERE = 3 };

}  // namespace

int mgmt_info_init() {
    const std::string name = std::string(HEALTH_GROUP) + "/" + mgmt_k::kind.object;
    mib_obj *found = find_obj(&obj_list, 0, name.c_str());
    const kit_object<mgmt_k> o(
        found ? found : cat_create_obj(&obj_list, mgmt_k::kind, health_obj_path(mgmt_k::kind.object).c_str(), DATA_SIZE));
    if (!o) return -1;
    o.set(type_item, DISPLAY_NONE);
    o.set_text("vrnHeMgmtDisplayText", "");
    uint8_t present[2];
    int rc = cdt_ask(CMD_PRESENT, 0, present, sizeof present);
    if (present[0] && present[1]) {
        uint8_t details[9];
        rc = cdt_ask(CMD_DETAILS, 0, details, sizeof details);
        if (details[0]) o.set(type_item, DISPLAY_THERE);
    }
    log_data(o.obj());
    return rc;
}
