/*
 * Keeps the two rows common.0 and common.1 of the group present in obj_list, creating a missing
 * one with empty texts. Each call hands both rows to log_data, with no comparison of values
 * beforehand.
 */
#include "agents/fibre/oscommon.h"

#include <string>

#include "agents/fibre/group.h"
#include "common/catobj.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/osmodule.h"
#include "mib/catalogue.h"

namespace {

constexpr const mib_cat_kind *common_kind = mib_cat_kind_find("fca", "common");
// The five values (4 + 256 + 6 + 8 + 256 bytes) rounded up to a word, and
// the trailer word.
constexpr unsigned COMMON_DATA_SIZE = 536;
// Counted from 0: the 4, 256 and 6 byte items come first, so this is the 8-byte one, of which 7
// bytes are in use.
constexpr int DATE_ITEM = 3;
constexpr uint16_t DATE_LENGTH = 7;   // seven zero bytes
constexpr int ROWS = 2;

}  // namespace

int fca_common_update() {
    for (int n = 0; n < ROWS; ++n) {
        const std::string file = "common." + std::to_string(n);
        const std::string name = fca_group.name() + "/" + file;
        mib_obj *row = find_obj(&obj_list, 0, name.c_str());
        if (!row) {
            const std::string path = fca_group.path(file.c_str());
            row = os_module_create(*common_kind, path.c_str(), COMMON_DATA_SIZE, {n, "", "", nullptr, ""});
            if (!row) {
                log_printf(stderr, "\nCannot create object with path = %s\n", path.c_str());
                // Stops at the first failure, so a later row is not touched in this call.
                return -1;
            }
            // Needed only on creation; a row found again keeps its length.
            obj_items(row)[DATE_ITEM].cur_len = DATE_LENGTH;
        }
        log_data(row);
    }
    return 0;
}
