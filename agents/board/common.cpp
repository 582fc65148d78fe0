#include "agents/board/common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "agents/board/board.h"
#include "agents/board/comfunc.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "rqb.h"

namespace {

constexpr const mib_cat_kind *module_kind = mib_cat_kind_find(CRQB_GROUP, "common");
enum { MODULE_INDEX, MODULE_NAME, MODULE_VERSION, MODULE_DATE, MODULE_PURPOSE };
static_assert(module_kind->index_len == 1 && module_kind->items.size() == 5);
static_assert(mib_cat_item_index(*module_kind, "vrnSm2OsCommonModulePurpose") == MODULE_PURPOSE);

constexpr int AGENT_MODULE = 1;
constexpr int DRIVER_MODULE = 2;
constexpr size_t VERSION_LEN = 6;
constexpr uint8_t AGENT_DATE[] = {0x07, 0xCE, 1, 23, 0, 0, 0};

void set_date(mib_obj *o, const uint8_t *date) {
    std::memcpy(item_value(obj_items(o) + MODULE_DATE), date, sizeof AGENT_DATE);
}

// The first `n` characters of the field `text` of `size` bytes.
std::string field_text(const char *text, size_t size, size_t n) { return std::string(text, strnlen(text, std::min(size, n))); }

bool agent_module(mib_obj *o) {
    char line[80] = {};
    if (run_command("echo 5.0.0", line, sizeof line) != 0 || !line[0]) return false;
    line[strcspn(line, "\n")] = '\0';
    obj_set_text(o, MODULE_NAME, "Varnel Remote Quorell Board Agent");
    obj_set_text(o, MODULE_VERSION, field_text(line, sizeof line, VERSION_LEN).c_str());
    set_date(o, AGENT_DATE);
    obj_set_text(o, MODULE_PURPOSE, "To gather Varnel Remote Quorell Board data for UnixWare 7 ");
    return true;
}

bool driver_module(mib_obj *o) {
    uint8_t raw[sizeof(rqb_driver_info)] = {};
    const int r = rqb_sendpkt(crqb_fd, RQB_DRIVER_INFO, {nullptr, 0, raw, sizeof raw});
    if (r != RQB_DONE) {
        log_printf(stderr, "mgmtboardd : Can't receive CRQB Driver information\n");
        return false;
    }
    const auto *info = reinterpret_cast<const char *>(raw);
    obj_set_text(o, MODULE_NAME, field_text(info + offsetof(rqb_driver_info, name), sizeof(rqb_driver_info::name), 255).c_str());
    obj_set_text(o, MODULE_VERSION,
                 field_text(info + offsetof(rqb_driver_info, version), sizeof(rqb_driver_info::version), VERSION_LEN).c_str());
    const uint32_t d = le32(raw + offsetof(rqb_driver_info, date));
    const uint16_t year = uint16_t(d >> 9);
    const uint8_t date[] = {uint8_t(year >> 8), uint8_t(year), uint8_t(d >> 5 & 0xF), uint8_t(d & 0x1F), 0, 0, 0};
    set_date(o, date);
    obj_set_text(o, MODULE_PURPOSE,
                 field_text(info + offsetof(rqb_driver_info, description), sizeof(rqb_driver_info::description), 255)
                     .c_str());
    return true;
}

mib_obj *common_init(int n) {
    const std::string file = "common." + std::to_string(n);
    mib_obj *o = cat_create_obj(&obj_list, *module_kind, crqb_obj_path(file.c_str()).c_str());
    if (!o) {
        log_printf(stderr, "mgmtboardd : common.c : create_obj() failed\n");
        return nullptr;
    }
    obj_set_int(o, MODULE_INDEX, n);
    return (n == AGENT_MODULE ? agent_module(o) : driver_module(o)) ? o : nullptr;
}

}  // namespace

int do_common() {
    if (crqb_debug) log_printf(stderr, "mgmtboardd : Updating common group variables\n");
    for (int n : {AGENT_MODULE, DRIVER_MODULE}) {
        mib_obj *o = common_init(n);
        if (!o) {
            log_printf(stderr, "mgmtboardd :  common_init() failed\n");
            return 0;
        }
        log_data(o);
    }
    return 1;
}
