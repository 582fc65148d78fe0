/*
 * Turns the in-memory tree of hosts, controllers, boxes and drives into registry objects, once per
 * poll. Each write function fills a fresh image item by item and hands it with its indexed file
 * name to the one fca_writer, which is passed by reference through the whole walk and carries both
 * the changed flag and the failure flag. do_update_fca_all drives the walk from hosts to their
 * controllers to the boxes behind them. Apart from the first-call flag in the agent's state, and
 * the old object a failed drive is read back from, nothing here depends on an earlier poll.
 */
#include "agents/fibre/update.h"

#include <string>
#include <vector>

#include "agents/fibre/objects.h"
#include "agents/fibre/state.h"
#include "common/agent.h"
#include "common/log.h"

namespace {

using misc_k = fca_kind<"misc">;
using phy_k = fca_kind<"phy">;

// The group's revision; the object has no settable poll frequency.
constexpr misc_spec misc_object = misc_spec_of(misc_k::kind, 1, 8, nullptr, fca_data_size(misc_k::kind));
constexpr int COMMON_ROWS = 2;
constexpr size_t COMMON_DATE_LENGTH = 7;   // seven zero bytes

// Gives the full path inside the group directory. The lookup of an existing object takes this
// path, while the writer is handed the bare file name.
std::string path_of(const std::string &file) { return fca_group().path(file.c_str()); }

// The rows carry only their number and an all-zero date, so nothing in them depends on the tree;
// that is why the caller can leave them out of most polls.
void write_common(fca_writer &w) {
    for (int n = 0; n < COMMON_ROWS; ++n) {
        kit_image<fca_kind<"common">> img;
        img.set("vrnFcaOsCommonModuleIndex", uint32_t(n));
        const uint8_t date[COMMON_DATE_LENGTH] = {};
        img.set_raw("vrnFcaOsCommonModuleDate", date, sizeof date);
        w(fca_indexed("common", unsigned(n)), img);
    }
}

// Writes two objects: the host's own, indexed by the adapter, and the misc object, which has no
// index. The misc values come from the list and the agent, not from h, so several hosts write the
// same values again, and a list without hosts writes no misc object.
void write_host(fca_writer &w, const fca_host_node &h, const fca_list &list) {
    kit_image<fca_kind<"host">> img;
    img.set("vrnFcaHostCntlrIndex", h.index);
    img.set("vrnFcaHostCntlrSlot", h.slot);
    img.set("vrnFcaHostCntlrModel", uint32_t(h.info.model));
    img.set("vrnFcaHostCntlrStatus", uint32_t(h.info.status));
    img.set("vrnFcaHostCntlrCondition", h.condition);
    fca_set_text(img, "vrnFcaHostCntlrWorldWideName", h.info.wwn, 18);
    std::vector<uint8_t> ids;
    // Each box id becomes two bytes, low byte first, whatever the byte order of the machine: id
    // 258 (0x0102) is stored as 2, 1. The list's length is therefore twice the number of boxes,
    // and zero when there are none.
    for (uint16_t id : h.box_ids) ids.push_back(uint8_t(id)), ids.push_back(uint8_t(id >> 8));
    img.set_raw("vrnFcaHostCntlrStorBoxList", ids.data(), ids.size());
    img.set("vrnFcaHostCntlrOverallCondition", h.overall);
    // The array has one element only because C++ allows no array of size zero; the length passed
    // below is 0, so that byte is not part of the value.
    const uint8_t no_tape_ctlrs[1] = {};   // an empty list
    img.set_raw("vrnFcaHostCntlrTapeCntlrList", no_tape_ctlrs, 0);
    w(fca_indexed("host", h.index), img);

    kit_image<misc_k> misc;
    misc.set("vrnFcaMibRevMajor", misc_object.rev_major);
    misc.set("vrnFcaMibRevMinor", misc_object.rev_minor);
    misc.set("vrnFcaMibCondition", list.condition);
    misc.set("vrnFcaOsCommonPollFreq", poll_period);
    w.misc(misc_object, misc);
}

void write_array(fca_writer &w, const fca_ctlr &c) {
    kit_image<fca_kind<"array">> img;
    img.set("vrnFcaCntlrBoxIndex", c.box_id);
    img.set("vrnFcaCntlrBoxIoSlot", c.io_slot);
    img.set("vrnFcaCntlrModel", c.model);
    fca_set_text(img, "vrnFcaCntlrFWRev", c.firmware.str(), 5);
    img.set("vrnFcaCntlrStatus", c.status);
    img.set("vrnFcaCntlrCondition", c.condition);
    fca_set_text(img, "vrnFcaCntlrProductRev", c.product_revision.str(), 2);
    fca_set_text(img, "vrnFcaCntlrWorldWideName", c.wwn.str(), 17);
    fca_set_text(img, "vrnFcaCntlrSerialNumber", c.serial.str(), 32);
    img.set("vrnFcaCntlrCurrentRole", c.role);
    img.set("vrnFcaCntlrRedundancyType", c.red_type);
    img.set("vrnFcaCntlrRedundancyError", c.red_error);
    w(fca_indexed("array", c.box_id, c.io_slot), img);
}

// The accelerator is part of its controller but carries its own box id and slot, and these, not
// the controller's, form both the index items and the file name.
void write_accel(fca_writer &w, const fca_ctlr &c) {
    const struct fca_accel &a = c.accel;
    kit_image<fca_kind<"accel">> img;
    img.set("vrnFcaAccelBoxIndex", a.box_id);
    img.set("vrnFcaAccelBoxIoSlot", a.io_slot);
    img.set("vrnFcaAccelStatus", a.status);
    img.set("vrnFcaAccelBadData", a.bad_data);
    img.set("vrnFcaAccelErrCode", a.error);
    img.set("vrnFcaAccelBatteryStatus", a.battery);
    img.set("vrnFcaAccelReadErrs", a.read_errors);
    img.set("vrnFcaAccelWriteErrs", a.write_errors);
    img.set("vrnFcaAccelCondition", a.condition);
    img.set("vrnFcaAccelWriteCache", a.write_cache);
    img.set("vrnFcaAccelReadCache", a.read_cache);
    fca_set_text(img, "vrnFcaAccelSerialNumber", a.serial.str(), 32);
    img.set("vrnFcaAccelTotalMemory", a.memory);
    w(fca_indexed("accel", a.box_id, a.io_slot), img);
}

void write_log(fca_writer &w, const fca_box &b, const fca_logdrv &q) {
    kit_image<fca_kind<"log">> img;
    img.set("vrnFcaLogDrvBoxIndex", b.id);
    img.set("vrnFcaLogDrvIndex", q.number);
    img.set("vrnFcaLogDrvFaultTol", q.fault_tolerance);
    img.set("vrnFcaLogDrvStatus", q.status);
    img.set("vrnFcaLogDrvAutoRel", uint32_t(q.auto_delay));
    u8_or_unknown(img, "vrnFcaLogDrvPercentRebuild", q.percent_rebuild);
    img.set("vrnFcaLogDrvHasAccel", q.has_accel);
    // The length picks between a list of one bay and an empty one: with spare_count 0 it is 0, and
    // whatever spare_bay holds stays out of the object.
    img.set_raw("vrnFcaLogDrvAvailSpares", &q.spare_bay, q.spare_count ? 1 : 0);
    img.set("vrnFcaLogDrvSize", q.size_mb);
    img.set_raw("vrnFcaLogDrvPhyDrvIDs", q.data_drives.data(), q.data_drives.size());
    img.set("vrnFcaLogDrvCondition", q.condition);
    img.set("vrnFcaLogDrvStripeSize", q.stripe_kb);
    w(fca_indexed("log", b.id, q.number), img);
}

// The counters in the order of the object's items.
struct counter_item {
    phy_k::number item;
    fca_counter which;
};
// The reference hours are left out on purpose of this table, since write_phy sets them by a rule
// of their own. A counter added here needs no other change in write_phy.
constexpr counter_item counter_items[] = {
    {"vrnFcaPhyDrvUsedReallocs", FCA_CN_USED_REALLOCS},   {"vrnFcaPhyDrvHReads", FCA_CN_HARD_READS},
    {"vrnFcaPhyDrvReads", FCA_CN_READS},                  {"vrnFcaPhyDrvHWrites", FCA_CN_HARD_WRITES},
    {"vrnFcaPhyDrvWrites", FCA_CN_WRITES},                {"vrnFcaPhyDrvHSeeks", FCA_CN_HARD_SEEKS},
    {"vrnFcaPhyDrvSeeks", FCA_CN_SEEKS},                  {"vrnFcaPhyDrvHardReadErrs", FCA_CN_HARD_READ_ERRS},
    {"vrnFcaPhyDrvRecvReadErrs", FCA_CN_RECV_READ_ERRS},  {"vrnFcaPhyDrvHardWriteErrs", FCA_CN_HARD_WRITE_ERRS},
    {"vrnFcaPhyDrvRecvWriteErrs", FCA_CN_RECV_WRITE_ERRS}, {"vrnFcaPhyDrvHSeekErrs", FCA_CN_HARD_SEEK_ERRS},
    {"vrnFcaPhyDrvSeekErrs", FCA_CN_SEEK_ERRS},           {"vrnFcaPhyDrvOtherTimeouts", FCA_CN_OTHER_TIMEOUTS},
    {"vrnFcaPhyDrvBadRecvReads", FCA_CN_BAD_RECV_READS},  {"vrnFcaPhyDrvBadRecvWrites", FCA_CN_BAD_RECV_WRITES},
    {"vrnFcaPhyDrvFormatErrs", FCA_CN_FORMAT_ERRS},       {"vrnFcaPhyDrvNotReadyErrs", FCA_CN_NOT_READY_ERRS},
    {"vrnFcaPhyDrvHotPlugs", FCA_CN_HOT_PLUGS},           {"vrnFcaPhyDrvMediaErrs", FCA_CN_MEDIA_ERRS},
    {"vrnFcaPhyDrvHardwareErrs", FCA_CN_HARDWARE_ERRS},   {"vrnFcaPhyDrvAbortedCmds", FCA_CN_ABORTED_CMDS},
    {"vrnFcaPhyDrvSpinUpErrs", FCA_CN_SPIN_UP_ERRS},      {"vrnFcaPhyDrvBadTargetErrs", FCA_CN_BAD_TARGET_ERRS},
    {"vrnFcaPhyDrvBusFaults", FCA_CN_BUS_FAULTS},
};

// The image is filled in two steps: first the descriptive items, from the old object or from the
// tree, then the items that are taken from the tree in either case. The copy has to come first,
// because it would otherwise overwrite the current status and counters with old ones.
void write_phy(fca_writer &w, const fca_box &b, const fca_phydrv &d) {
    const std::string file = fca_indexed("phy", b.id, d.bay);
    kit_image<phy_k> img;
    // Only status 6 looks for the object of an earlier write. When there is none, old stays null
    // and the drive is described from the tree like a working one.
    mib_obj *old = d.status == 6 ? fca_find_object(path_of(file)) : nullptr;
    if (old) {
        // A failed drive keeps what it last told about itself.
        img.copy_from(kit_object<phy_k>(old));
    } else {
        fca_set_text(img, "vrnFcaPhyDrvModel", d.model.str(), 41);
        fca_set_text(img, "vrnFcaPhyDrvFWRev", d.firmware.str(), 9);
        img.set("vrnFcaPhyDrvBay", d.bay_number);
        img.set("vrnFcaPhyDrvSize", d.size_mb);
        img.set("vrnFcaPhyDrvPlacement", d.placement);
        img.set("vrnFcaPhyDrvBusNumber", d.bus);
        fca_set_text(img, "vrnFcaPhyDrvSerialNum", d.serial.str(), 41);
        img.set("vrnFcaPhyDrvCurrentWidth", d.width);
        img.set("vrnFcaPhyDrvCurrentSpeed", d.speed);
        img.set("vrnFcaPhyDrvFailureCode", d.failure);
    }
    // The test is on old, not on the status: a failed drive without an earlier object still
    // reports the hours counted in the tree.
    img.set("vrnFcaPhyDrvRefHours", old ? FCA_UNKNOWN : d.counters[FCA_CN_REF_HOURS]);
    img.set("vrnFcaPhyDrvBoxIndex", b.id);
    img.set("vrnFcaPhyDrvIndex", d.bay);
    img.set("vrnFcaPhyDrvStatus", d.status);
    for (const auto &c : counter_items) img.set(c.item, d.counters[c.which]);
    u16_or_unknown(img, "vrnFcaPhyDrvSpinupTime", d.spin_up);
    u8_or_unknown(img, "vrnFcaPhyDrvFunctTest1", d.tests[0]);
    u8_or_unknown(img, "vrnFcaPhyDrvFunctTest2", d.tests[1]);
    u8_or_unknown(img, "vrnFcaPhyDrvFunctTest3", d.tests[2]);
    img.set("vrnFcaPhyDrvHasMonInfo", d.has_monitor);
    img.set("vrnFcaPhyDrvCondition", d.condition);
    img.set("vrnFcaPhyDrvHotPlug", d.hot_plug);
    img.set("vrnFcaPhyDrvPreFailMonitoring", d.prefail);
    w(file, img);
}

// Uses the same box id and bay as write_phy, so a drive and its thresholds share one index pair.
void write_threshold(fca_writer &w, const fca_box &b, const fca_phydrv &d) {
    const struct fca_threshold &t = d.threshold;
    kit_image<fca_kind<"threshold">> img;
    img.set("vrnFcaPhyDrvThrBoxIndex", b.id);
    img.set("vrnFcaPhyDrvThrIndex", d.bay);
    // A negative value means that no threshold is known and must not reach the unsigned cast; 0 is
    // a real value and is kept, so -1 gives FCA_UNKNOWN, 0 gives 0 and 5 gives 5.
    img.set("vrnFcaPhyDrvThrUsedReallocs", t.realloc < 0 ? FCA_UNKNOWN : uint32_t(t.realloc));
    u16_or_unknown(img, "vrnFcaPhyDrvThrSpinupTime", t.spin_up);
    u8_or_unknown(img, "vrnFcaPhyDrvThrFunctTest1", t.tests[0]);
    u8_or_unknown(img, "vrnFcaPhyDrvThrFunctTest2", t.tests[1]);
    u8_or_unknown(img, "vrnFcaPhyDrvThrFunctTest3", t.tests[2]);
    img.set("vrnFcaPhyDrvThrViUsedReallocs", t.violation[FCA_VI_REALLOC]);
    img.set("vrnFcaPhyDrvThrViSpinupTime", t.violation[FCA_VI_SPIN_UP]);
    img.set("vrnFcaPhyDrvThrViFunctTest1", t.violation[FCA_VI_TEST1]);
    img.set("vrnFcaPhyDrvThrViFunctTest2", t.violation[FCA_VI_TEST2]);
    img.set("vrnFcaPhyDrvThrViFunctTest3", t.violation[FCA_VI_TEST3]);
    w(fca_indexed("threshold", b.id, d.bay), img);
}

void write_spare(fca_writer &w, const fca_box &b, const struct fca_spare &s) {
    kit_image<fca_kind<"spare">> img;
    img.set("vrnFcaSpareBoxIndex", b.id);
    img.set("vrnFcaSparePhyDrvIndex", s.bay);
    img.set("vrnFcaSpareStatus", s.status);
    u8_or_unknown(img, "vrnFcaSpareReplacedDrvBay", s.replaced_bay);
    u8_or_unknown(img, "vrnFcaSparePercentRebuild", s.percent_rebuild);
    img.set("vrnFcaSpareCondition", s.condition);
    img.set("vrnFcaSpareBusNumber", s.bus);
    img.set("vrnFcaSpareBay", s.bay_number);
    u8_or_unknown(img, "vrnFcaSpareReplacedDrvBusNumber", s.replaced_bus);
    w(fca_indexed("spare", b.id, s.bay), img);
}

// The order matters when an object cannot be made, since those after it are left alone in that
// poll: controllers come first, spares last. A controller place may be empty and is then skipped
// in both passes.
void write_box(fca_writer &w, const fca_box &b) {
    for (const auto &c : b.ctlr)
        if (c) write_array(w, *c);
    for (const auto &c : b.ctlr)
        if (c) write_accel(w, *c);
    for (const auto &q : b.logdrvs) write_log(w, b, q);
    for (const auto &d : b.phydrvs) {
        write_phy(w, b, d);
        write_threshold(w, b, d);
    }
    for (const auto &s : b.spares) write_spare(w, b, s);
}

}  // namespace

int do_update_fca_all(const fca_list &list, bool changed) {
    fca_writer w{changed};
    // A reference into the agent's state, so that clearing it below lasts beyond this call.
    bool &first_call = fca().first_call;
    if (first_call || changed) write_common(w);
    // The writer is new in this call, so at this point a failure can only come from the common
    // rows. The flag then stays set and the next poll tries them again, even without a change.
    if (!w.failed) first_call = false;
    for (const auto &h : list.hosts) {
        write_host(w, h, list);
        // A controller node without a box has nothing to write and is passed over.
        for (const auto &n : h.ctlrs)
            if (n.box) write_box(w, *n.box);
    }
    // The loops do not stop at a failure; the writer's flag alone carries it to the result.
    return w.failed ? -1 : 0;
}
