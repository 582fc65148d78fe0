// What the board's status block means for the controller's items, and the
// board's overall condition.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "agents/board/ctlr.h"
#include "common/log.h"
#include "le_bytes.h"
#include "rqb.h"

namespace {

// The fields of a packed board time.
struct board_time {
    int year, month, day, hour, minute, second;
};
// From the top down the fields take 6, 4, 5, 5, 6 and 6 bits, filling all 32. The year counts from
// 1990, so a year field of 13 gives 2003 and the largest, 63, gives 2053. No field is
// range-checked: a zero word yields month 0 and day 0.
board_time unpack(uint32_t t) {
    return {int(t >> 26) + 1990, int(t >> 22 & 0xF), int(t >> 17 & 0x1F), int(t >> 12 & 0x1F), int(t >> 6 & 0x3F),
            int(t & 0x3F)};
}

// 2 when `bit` is set, else 3: the board's "enabled / connected" items.
int set_or_clear(uint16_t word, uint16_t bit) { return word & bit ? 2 : 3; }

}  // namespace

// `model4` carries state between calls: it is raised only in the `take_fixed` part for a class 1
// board and is never lowered here. The caller must keep it and pass it back on later calls without
// `take_fixed`, or a model 4 board would be decoded by the rules of the others.
void ctlr_decode_status(mib_obj *o, const uint8_t *st, int cls, bool take_fixed, bool *model4) {
    const kit_object<ctlr_k> c(o);
    const uint16_t word = le16(st + offsetof(rqb_status_pkt, status_word));
    const uint16_t battery = le16(st + offsetof(rqb_status_pkt, battery));

    const board_time rom = unpack(le32(st + offsetof(rqb_status_pkt, rom_date)));
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", rom.month, rom.day, rom.year);
    c.set_text("vrnSm2CntlrRomDate", text);
    const uint16_t rev = le16(st + offsetof(rqb_status_pkt, rom_revision));
    // The high byte is the major number and the low byte the minor, padded to two digits: 0x0105
    // gives "1.05" and 0x010C gives "1.12".
    std::snprintf(text, sizeof text, (rev & 0xFF) <= 9 ? "%d.0%d" : "%d.%d", rev >> 8, rev & 0xFF);
    c.set_text("vrnSm2CntlrRomRevision", text);

    if (take_fixed) {
        c.set("vrnSm2CntlrDataStatus", 3);
        c.set("vrnSm2CntlrColdReboot", 1);
        const char *serial = reinterpret_cast<const char *>(st + offsetof(rqb_status_pkt, serial));
        // The length is bounded by the field, since a serial number that fills it has no NUL.
        c.set_text("vrnSm2CntlrBoardSerialNumber", std::string_view(serial, strnlen(serial, sizeof(rqb_status_pkt::serial))));
        // A class 0 response is only required to reach the end of the battery field, so its model
        // and self-test mask are fixed values and are not read from the block.
        if (cls) {
            if (st[offsetof(rqb_status_pkt, model_valid)] == 1) {
                const uint8_t model = st[offsetof(rqb_status_pkt, model)];
                if (model == 1) {
                    c.set("vrnSm2CntlrModel", 4);
                    *model4 = true;
                } else if (model == 0) {
                    c.set("vrnSm2CntlrModel", 3);
                }
            } else {
                log_tagged(stderr, "get_alder_status : ctlr_model\t\t\t\tis not OK\n");
            }
            c.set("vrnSm2CntlrSelfTestErrorMask", int32_t(le32(st + offsetof(rqb_status_pkt, self_test_mask))));
        } else {
            c.set("vrnSm2CntlrModel", 2);
            c.set("vrnSm2CntlrSelfTestErrorMask", 511);
        }
    }

    // This must follow the fixed part, which may have raised the flag in this same call. On a
    // model 4 board RQB_ST_VIDEO drives the virtual power cable item, and the battery's
    // disconnected bit drives the external power cable item.
    if (*model4) {
        c.set("vrnSm2CntlrVideoStatus", 1);
        c.set("vrnSm2CntlrBatteryEnabled", 4);
        c.set("vrnSm2CntlrBatteryStatus", 1);
        c.set("vrnSm2CntlrBatteryPercentCharged", 0);
        c.set("vrnSm2CntlrMouseCableStatus", set_or_clear(word, RQB_ST_MOUSE_CABLE));
        c.set("vrnSm2CntlrVirtualPowerCableStatus", set_or_clear(word, RQB_ST_VIDEO));
        c.set("vrnSm2CntlrExternalPowerCableStatus", battery & RQB_BATTERY_DISCONNECTED ? 3 : 2);
    } else {
        c.set("vrnSm2CntlrVideoStatus", set_or_clear(word, RQB_ST_VIDEO));
        c.set("vrnSm2CntlrBatteryEnabled", set_or_clear(word, RQB_ST_BATTERY_ENABLED));
        // Disconnected is tested before failed, so a battery word with both bits gives 4. These
        // values feed the battery rules in change_traps.
        c.set("vrnSm2CntlrBatteryStatus", battery & RQB_BATTERY_DISCONNECTED ? 4
                                          : battery & RQB_BATTERY_FAILED   ? 3
                                                                           : 2);
        c.set("vrnSm2CntlrBatteryPercentCharged", battery & RQB_BATTERY_PERCENT);
        c.set("vrnSm2CntlrMouseCableStatus", 1);
        c.set("vrnSm2CntlrVirtualPowerCableStatus", 1);
        c.set("vrnSm2CntlrExternalPowerCableStatus", 1);
    }
    c.set("vrnSm2CntlrAlertStatus", set_or_clear(word, RQB_ST_ALERTS_ENABLED));
    // Here a set bit gives 3, the reverse of set_or_clear, so that helper cannot be used.
    c.set("vrnSm2CntlrPendingAlerts", word & RQB_ST_ALERTS_PENDING ? 3 : 2);
    c.set("vrnSm2CntlrSelfTestErrors", int32_t(le32(st + offsetof(rqb_status_pkt, self_test))));

    // Only class 0 fills this in; class 1 stores seven zero bytes. The year is split high byte
    // first, so 2003 becomes 7 and 211.
    uint8_t update[7] = {};
    if (!cls) {
        const board_time t = unpack(le32(st + offsetof(rqb_status_pkt, last_update)));
        const int v[] = {t.year >> 8, t.year & 0xFF, t.month, t.day, t.hour, t.minute, t.second};
        for (int i = 0; i < 7; ++i) update[i] = uint8_t(v[i]);
    }
    c.set_raw("vrnSm2CntlrLastDataUpdate", update, sizeof update);
    c.set("vrnSm2CntlrAgentLocation", 1);
    c.set("vrnSm2CntlrRemoteSessionStatus", set_or_clear(word, RQB_ST_REMOTE_SESSION));
    c.set("vrnSm2CntlrKeyboardCableStatus", set_or_clear(word, RQB_ST_KEYBOARD_CABLE));
    c.set_raw("vrnSm2ServerIpAddress", "", 0);
}

// The tests run in order and the first match wins: a failed battery gives 3 even when the
// interface does not answer. A combination that no test covers, such as an answering board with
// battery 2, no self-test errors and nic 1, gives 0, which lies outside the range
// set_mib_condition stores.
int ctlr_condition(int interface, int battery, int self_test, int nic) {
    // A board with no adapter condition (a class 0 board, or an adapter not
    // read yet) and a model 4 board (battery 1) can be healthy too.
    if (interface == IFACE_ANSWERED && (battery == 2 || battery == 1) && self_test == 0 && (nic == 2 || nic == 0))
        return 2;
    // A disconnected battery (4) counts only while the interface answers; with IFACE_NO_ANSWER and
    // nothing else wrong, the next test gives 4.
    if ((interface == IFACE_ANSWERED && battery == 4) || battery == 3 || self_test != 0 || nic == 3) return 3;
    if (interface == IFACE_NO_ANSWER || nic == 4) return 4;
    return 0;
}
