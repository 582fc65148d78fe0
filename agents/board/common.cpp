/*
 * Builds the two module descriptions in one way from different sources: fixed texts and a shell
 * command for the agent, a driver call for the driver. common_init gathers the values into a
 * module_values first and creates the object only when they are complete; do_common then writes it
 * out. The agent's object comes first, so it is already written if the driver's fails.
 */
#include "agents/board/common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "agents/board/comfunc.h"
#include "agents/board/state.h"
#include "common/log.h"
#include "common/objkit.h"
#include "common/obj.h"
#include "common/osmodule.h"
#include "common/shell.h"
#include "le_bytes.h"
#include "rqb.h"

namespace {

using module_k = kit_kind<"crqb", "common">;
// The five items match the five values common_init passes on creation.
static_assert(module_k::kind.index_len == 1 && module_k::count == 5);

constexpr int AGENT_MODULE = 1;
constexpr int DRIVER_MODULE = 2;
constexpr size_t VERSION_LEN = 6;
constexpr size_t TEXT_LEN = 255;
// The year takes two bytes, high byte first, followed by month and day; driver_values builds the
// same layout.
constexpr unsigned char AGENT_DATE[7] = {0x07, 0xCE, 1, 23, 0, 0, 0};

// What a module row shows, gathered before the row is made.
struct module_values {
    std::string name, version, purpose;
    unsigned char date[7] = {};
};

// At most `n` characters of the text field `text` of `size` bytes.
std::string field_text(const char *text, size_t size, size_t n) { return {text, strnlen(text, std::min(size, n))}; }

bool agent_values(module_values *v) {
    char line[80] = {};
    if (run_command("echo 5.0.0", line, sizeof line) != 0 || !line[0]) return false;
    // Without a newline, strcspn returns the text's length and this only rewrites the terminator.
    line[strcspn(line, "\n")] = '\0';
    v->name = "Varnel Remote Quorell Board Agent";
    v->version = field_text(line, sizeof line, VERSION_LEN);
    std::memcpy(v->date, AGENT_DATE, sizeof AGENT_DATE);
    v->purpose = "To gather Varnel Remote Quorell Board data for UnixWare 7 ";
    return true;
}

bool driver_values(module_values *v) {
    uint8_t raw[sizeof(rqb_driver_info)] = {};
    // This code is not RQB_SENDPKT, so a successful call is enough and no packet header is
    // checked.
    if (rqb_sendpkt(crqb().node.get(), RQB_DRIVER_INFO, {nullptr, 0, raw, sizeof raw}) != RQB_DONE) {
        log_tagged(stderr, "Can't receive CRQB Driver information\n");
        return false;
    }
    const auto *info = reinterpret_cast<const char *>(raw);
    v->name = field_text(info + offsetof(rqb_driver_info, name), sizeof(rqb_driver_info::name), TEXT_LEN);
    v->version = field_text(info + offsetof(rqb_driver_info, version), sizeof(rqb_driver_info::version), VERSION_LEN);
    v->purpose = field_text(info + offsetof(rqb_driver_info, description), sizeof(rqb_driver_info::description),
                            TEXT_LEN);
    const uint32_t d = le32(raw + offsetof(rqb_driver_info, date));
    // The day is in bits 0 to 4, the month in bits 5 to 8 and the full year above them: 1024101
    // gives year 2000, month 3, day 5, stored as 0x07, 0xD0, 3, 5.
    const uint16_t year = uint16_t(d >> 9);
    const unsigned char date[7] = {uint8_t(year >> 8), uint8_t(year), uint8_t(d >> 5 & 0xF), uint8_t(d & 0x1F)};
    std::memcpy(v->date, date, sizeof date);
    return true;
}

mib_obj *common_init(int n) {
    module_values v;
    if (!(n == AGENT_MODULE ? agent_values(&v) : driver_values(&v))) return nullptr;
    const std::string file = "common." + std::to_string(n);
    // The pointers passed here belong to v and to the temporary path, which live until the call
    // returns.
    mib_obj *o = os_module_create(module_k::kind, crqb_obj_path(file.c_str()).c_str(), 0,
                                  {n, v.name.c_str(), v.version.c_str(), v.date, v.purpose.c_str()});
    if (!o) log_tagged(stderr, "common.c : create_obj() failed\n");
    return o;
}

}  // namespace

int do_common() {
    board_debug("Updating common group variables\n");
    for (int n : {AGENT_MODULE, DRIVER_MODULE}) {
        mib_obj *o = common_init(n);
        if (!o) {
            log_tagged(stderr, " common_init() failed\n");
            return 0;
        }
        log_data(o);
    }
    return 1;
}
