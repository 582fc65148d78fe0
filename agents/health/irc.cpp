// The IRC state as the system firmware reports it, written once at start:
// the ROM table's record 15 says whether the feature is there, and a
// register-only ROM call (AH 20h) answers with the mark 2643h in BX and the
// state in bit 0 of CL.
#include <cstdint>

#include "agents/health/devaccess.h"
#include "agents/health/devices.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "mib/catalogue.h"
#include "platform/romcall.h"

namespace {

using irc_k = kit_kind<"health", "irc">;
static_assert(irc_k::kind.index_len == 0 && irc_k::count == 1);

constexpr uint8_t SIT_IRC_RECORD = 15;
constexpr uint32_t FEATURE_BYTE = 8;      // data byte of the record, bit 0: the feature is there
constexpr uint32_t IRC_MARK = 0x2643;
enum { IRC_UNKNOWN = 1, IRC_NOT_THERE = 2, IRC_OFF = 3, IRC_ON = 4 };

int firmware_state() {
    uint8_t rec[32];
    uint32_t len = sizeof rec;
    if (rom_sit_lookup(SIT_IRC_RECORD, rec, &len) != 0) return IRC_UNKNOWN;
    if (len <= FEATURE_BYTE || !(rec[FEATURE_BYTE] & 1)) return IRC_NOT_THERE;
    rom_call_regs r;
    rom_call_clear(&r);
    rom_set_byte(&r, ROM_AX, 1, ROM_AH_IRC);
    if (he().devices.crom < 0 || rom_call_regs_only(he().devices.crom, &r) != 0 || rom_ah(r) != 0) return IRC_UNKNOWN;
    if (r.slot[ROM_BX].value != IRC_MARK) return IRC_NOT_THERE;
    return rom_byte(r, ROM_CX, 0) & 1 ? IRC_ON : IRC_OFF;
}

}  // namespace

int irc_init() {
    const kit_object<irc_k> o(cat_create_obj(&obj_list, irc_k::kind, health_obj_path(irc_k::kind.object).c_str()));
    if (!o) return -1;
    o.set("vrnHeIRCStatus", firmware_state());
    log_data(o.obj());
    return 0;
}
