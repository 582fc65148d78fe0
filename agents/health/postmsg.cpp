// Read once at start: later changes of XVHPMS show after a restart. With an
// event log the POST errors are left to it.
#include "agents/health/postmsg.h"

#include <cstring>
#include <string>

#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "firmware/ev.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

using cond_k = kit_kind<"health", "postmsg_cond">;
using msg_k = kit_kind<"health", "postmsg">;
constexpr cond_k::number condition_item = "vrnHePostMsgCondition";
constexpr cond_k::bytes codes_item = "vrnHePostMsgEv";

constexpr const char *XVHPMS = "XVHPMS";
constexpr uint32_t CODE_COUNT = 9;
static_assert(codes_item.size == CODE_COUNT);
constexpr unsigned COND_DATA_SIZE = 16, MSG_DATA_SIZE = 264;

struct post_text {
    unsigned char code;
    const char *text;
};

// Keyed by the firmware's code byte, not by the number that opens the text: codes 4 and 5 both
// read 101. The codes have gaps, 26 for one, and a code in a gap gets an empty description.
constexpr post_text texts[] = {
    {4, "101-ROM Error"},
    {5, "101-I/O ROM Error"},
    {6, "102-System Board Failure"},
    {7, "162-System Options Not Set"},
    {9, "163-Time & Date Not Set"},
    {10, "164-Memory Size Error"},
    {11, "201-Memory Error"},
    {12, "203-Memory Address Error"},
    {13, "301-Keyboard Error or Test Fixture Installed"},
    {14, "301-Keyboard Error"},
    {15, "303-Keyboard Controller Error"},
    {16, "304-Keyboard or System Unit Error"},
    {17, "402-Monochrome Adapter Failure"},
    {18, "501-Display Adapter Failure"},
    {19, "601-Diskette Controller Error"},
    {20, "605-Diskette Drive Type Error"},
    {21, "1780-Disk 0 Failure"},
    {22, "1781-Disk 1 Failure"},
    {23, "1782-Disk Controller Failure"},
    {24, "1790-Disk 0 Error"},
    {25, "1791-Disk 1 Error"},
    {27, "Network Server Mode Active and No Keyboard Attached"},
    {39, "205-Cache Memory Error"},
    {40, "207-Invalid Memory Configuration- Check SIMM Installation"},
    {41, "208-Invalid Memory Speed- Check SIMM Installation"},
    {45, "401-Parallel Port 1 Address Assignment Conflict"},
    {46, "402-Parallel Port 2 Address Assignment Conflict"},
    {47, "403-Parallel Port 3 Address Assignment Conflict"},
    {52, "611-Primary  Floppy Port Address Assignment  Conflict"},
    {53, "612-Secondary Floppy Port Address Assignment Conflict"},
    {55, "702-A coprocessor has been detected that is not reported in CMOS"},
    {56, "703-CMOS reports a coprocessor that has not been detected"},
    {59, "1151-Comm Port 1 Address Assignment Conflict"},
    {60, "1152-Comm Port 2, 3, or 4 Address Assignment Conflict"},
    {61, "1771-Primary Disk Port Address  Assignment Conflict "},
    {62, "1772-Secondary Disk Port Address Assignment Conflict"},
    {64, "1792-Secondary Disk Controller Failure"},
    {65, "1793-Secondary Controller or Disk Failure"},
    {66, "170-EISA Expansion Device Not Responding"},
    {67, "172-EISA Configuration Nonvolatile Memory Invalid "},
    {68, "173-EISA Slot ID Mismatch"},
    {69, "174-EISA Configuration/Slot Mismatch, Device Not Found"},
    {70, "175-EISA Configuration/Slot Mismatch, Device Found"},
    {71, "176-Slot with Not Readable ID Yields Valid ID"},
    {72, "177-Configuration Not Complete"},
    {73, "178-Processor Configuration Invalid"},
    {74, "1730-Fixed Disk 0 does not support DMA Mode"},
    {75, "1731-Fixed Disk 1 does not support DMA Mode"},
    {76, "1740-Fixed Disk 0 failed Set Block Mode command"},
    {77, "1741-Fixed Disk 1 failed Set Block Mode command"},
    {78, "1750-Fixed Disk 0 failed Identify command"},
    {79, "1751-Fixed Disk 1 failed Identify command"},
    {80, "1760-Fixed Disk 0 does not support Block Mode"},
    {81, "1761-Fixed Disk 1 does not support Block Mode"},
    {82, "1773-Primary Fixed Disk Port Assignment Conflict "},
    {83, "1783-Tessarin Controller Failure"},
    {84, "1784-Drive Array Drive Failure, Physical Drive "},
    {85, "1785-Drive Array not Configured"},
    {86, "1786-Drive Array Recovery Needed"},
    {87, "1787-Drive Array Operating in Interim Recovery Mode"},
    {88, "1788-Incorrect Drive Replaced"},
    {89, "1789-Drive Not Responding, Physical Drive "},
    {90, "1778-Drive Array resuming Automatic Data Recovery process"},
    {91, "1779-Drive Array Controller detects replacement drives"},
    {92, "1792-Drive Array Reports Valid Data Found in Array Accelerator"},
    {93, "1793-Drive Array Array Accelerator Battery Depleted - Data Lost"},
    {94, "1794-Drive Array Array Accelerator Battery Charge Low"},
    {95, "1795-Drive Array Array Accelerator Configuration Error"},
    {96, "1796-Drive Array Array Accelerator Not Responding"},
    {97, "1797-Drive Array Array Accelerator Read Error Occurred"},
    {98, "1798-Drive Array Array Accelerator Write Error Occurred"},
    {99, "1799-Drive Array Drive(s) Disabled due to A.A. Data Loss"},
    {100, "1776-Drive Array - SCSI Port Termination Error"},
    {101, "1777-Drive Array - External Hostivar Drive Subsystem Error"},
    {177, "206-Cache Controller Error"},
    {178, "179-System Revision Mismatch"},
    {179, "213-System Processor Not Installed"},
    {180, "212-System Processor Failed/Mapped out"},
    {181, "104- ASR Timer Failure"},
    {182, "1600- Quillmon/R Failure"},
    {183, "A Critical Error occurred prior to this power-up"},
    {184, "A Correctable Memory Error occurred prior to this power-up"},
    {185, "1610- Temperature violation detected. Waiting for system to cool"},
    {186, "1611-Fan failure detected"},
    {187, "211-Cache Switch Set Incorrectly"},
};

// Named by position, counted from 1, not by code, so the same code left twice gets two objects.
// postmsg_init and postmsg_set_action both build their names here, which is how the set finds what
// the start made.
std::string msg_file(unsigned position) { return "postmsg." + std::to_string(position); }

}  // namespace

const char *post_error_text(unsigned char code) {
    // The scan does not rely on the table being sorted; should a code be listed twice, the first
    // entry wins.
    for (const post_text &t : texts)
        if (t.code == code) return t.text;
    return "";
}

// Makes the condition object first, then one object for each non-zero code. Example: codes 0, 13
// and then zeros give the condition degraded and a single object, postmsg.2, with index 2 and the
// text of code 13.
int postmsg_init() {
    // One slot per catalogue item, found by item index; only the codes item gets a set action.
    set_callback callbacks[cond_k::count] = {};
    callbacks[codes_item.index] = postmsg_set_action;
    const kit_object<cond_k> cond(cat_create_items_obj(&obj_list, cond_k::kind.items, true,
                                                       health_obj_path("postmsg_cond").c_str(), COND_DATA_SIZE, callbacks));
    if (!cond) return -1;
    unsigned char codes[CODE_COUNT] = {};
    // Stays so in two cases: an event log is present, or XVHPMS cannot be read. Neither shows that
    // the self-test found nothing, so OK would claim too much.
    int condition = COND_OTHER;
    if (!he().vars.event_log_present) {
        uint32_t len = CODE_COUNT;
        // len goes in as the room in codes. A failed read may leave the buffer partly filled, so
        // it is zeroed and no stray code is published.
        if (ev_read(XVHPMS, codes, &len) != 0) {
            std::memset(codes, 0, sizeof codes);
        } else {
            bool any = false;
            for (unsigned char c : codes) any |= c != 0;
            condition = any ? COND_DEGRADED : COND_OK;
        }
    }
    cond.set(condition_item, condition);
    // Every position is shown, also the codes after an empty one.
    cond.set_raw(codes_item, codes, CODE_COUNT);
    // All nine bytes count even when they are zero; postmsg_set_action refuses an item whose
    // cur_len is 0.
    cond.record(codes_item).cur_len = CODE_COUNT;
    log_data(cond.obj());
    report_component(condition, COMP_POST, &he().postmsg.component_marker);
    // Past this point at least one code is non-zero, so the loop has at least one object to make.
    if (condition != COND_DEGRADED) return 0;

    bool trapped = false;
    for (unsigned n = 1; n <= CODE_COUNT; ++n) {
        const unsigned char code = codes[n - 1];
        if (code == 0) continue;
        const kit_object<msg_k> o(
            cat_create_obj(&obj_list, msg_k::kind, health_obj_path(msg_file(n).c_str()).c_str(), MSG_DATA_SIZE));
        if (!o) return -1;
        o.set("vrnHePostMsgIndex", int32_t(n));
        o.set("vrnHePostMsgCode", code);
        o.set_text("vrnHePostMsgDesc", post_error_text(code));
        log_data(o.obj());
        // One trap covers the whole start, however many codes there are. It follows the first
        // object's log_data and carries no object or items of its own.
        if (!trapped) {
            send_trap(nullptr, nullptr, 0, mib_cat_fixed_text(TRAP_HE_POST_ERRORS), TRAP_HE_POST_ERRORS);
            trapped = true;
        }
    }
    return 0;
}

// Clears XVHPMS first; only when that succeeded are the codes and every
// code's object removed, also those after a position that had none.
int postmsg_set_action(int phase, mib_obj *obj, mib_item *item, const void *, int) {
    // Checked in every phase, so a wrong item or one without a length is turned down before
    // anything is touched.
    if (!item || item->item_index != codes_item.index || item->cur_len == 0) return -1;
    // The other phases only check; the clearing below belongs to phase 2.
    if (phase != 2) return 0;
    const unsigned char zeros[CODE_COUNT] = {};
    const uint32_t len = CODE_COUNT;
    if (ev_write(XVHPMS, zeros, &len) != 0) return -1;
    // Zeroes the value in place and leaves cur_len alone, so a later set still passes the check
    // above.
    std::memset(item_value(item), 0, CODE_COUNT);
    for (unsigned n = 1; n <= CODE_COUNT; ++n) {
        const std::string name = std::string(HEALTH_GROUP) + "/" + msg_file(n);
        // A position whose code was 0 got no object at start, so finding nothing here is normal.
        if (mib_obj *o = find_obj(&obj_list, 0, name.c_str())) delete_obj(&obj_list, o, 0);
    }
    // obj may be null: the codes and message objects are cleared all the same, and only the
    // condition item and its log_data are skipped.
    if (const kit_object<cond_k> c{obj}) c.set(condition_item, COND_OK);
    // Counterpart of report_component in postmsg_init: the POST component goes back to OK, and the
    // marker handed over there is reset.
    set_component_condition(COND_OK, COMP_POST);
    he().postmsg.component_marker = 0;
    if (obj) log_data(obj);
    return 0;
}

