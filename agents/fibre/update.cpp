#include "agents/fibre/update.h"

#include <string>
#include <vector>

#include "agents/fibre/objects.h"
#include "agents/fibre/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "mib/catalogue.h"   // its item tables share names with the tree's records

namespace {

constexpr const mib_cat_kind &kind(const char *name) { return *mib_cat_kind_find("fca", name); }

constexpr uint32_t MIB_REV_MAJOR = 1, MIB_REV_MINOR = 8;
constexpr int COMMON_ROWS = 2;
constexpr size_t COMMON_DATE_LENGTH = 7;   // seven zero bytes

std::string path_of(const std::string &file) { return fca_group().path(file.c_str()); }

void write_common(fca_writer &w) {
    for (int n = 0; n < COMMON_ROWS; ++n) {
        fca_image img(kind("common"));
        img.u32("vrnFcaOsCommonModuleIndex", uint32_t(n));
        const uint8_t date[COMMON_DATE_LENGTH] = {};
        img.raw("vrnFcaOsCommonModuleDate", date, sizeof date);
        w(fca_indexed("common", unsigned(n)), img);
    }
}

void write_host(fca_writer &w, const fca_host_node &h, const fca_list &list) {
    fca_image img(kind("host"));
    img.u32("vrnFcaHostCntlrIndex", h.index);
    img.u32("vrnFcaHostCntlrSlot", h.slot);
    img.u32("vrnFcaHostCntlrModel", uint32_t(h.info.model));
    img.u32("vrnFcaHostCntlrStatus", uint32_t(h.info.status));
    img.u32("vrnFcaHostCntlrCondition", h.condition);
    img.text("vrnFcaHostCntlrWorldWideName", h.info.wwn, 18);
    std::vector<uint8_t> ids;
    for (uint16_t id : h.box_ids) ids.push_back(uint8_t(id)), ids.push_back(uint8_t(id >> 8));
    img.raw("vrnFcaHostCntlrStorBoxList", ids.data(), ids.size());
    img.u32("vrnFcaHostCntlrOverallCondition", h.overall);
    img.raw("vrnFcaHostCntlrTapeCntlrList", nullptr, 0);
    w(fca_indexed("host", h.index), img);

    fca_image misc(kind("misc"));
    misc.u32("vrnFcaMibRevMajor", MIB_REV_MAJOR);
    misc.u32("vrnFcaMibRevMinor", MIB_REV_MINOR);
    misc.u32("vrnFcaMibCondition", uint32_t(list.condition));
    misc.u32("vrnFcaOsCommonPollFreq", uint32_t(poll_period));
    w("misc", misc);
}

void write_array(fca_writer &w, const fca_ctlr &c) {
    fca_image img(kind("array"));
    img.u32("vrnFcaCntlrBoxIndex", c.box_id);
    img.u32("vrnFcaCntlrBoxIoSlot", c.io_slot);
    img.u32("vrnFcaCntlrModel", c.model);
    img.text("vrnFcaCntlrFWRev", c.firmware.str(), 5);
    img.u32("vrnFcaCntlrStatus", c.status);
    img.u32("vrnFcaCntlrCondition", c.condition);
    img.text("vrnFcaCntlrProductRev", c.product_revision.str(), 2);
    img.text("vrnFcaCntlrWorldWideName", c.wwn.str(), 17);
    img.text("vrnFcaCntlrSerialNumber", c.serial.str(), 32);
    img.u32("vrnFcaCntlrCurrentRole", c.role);
    img.u32("vrnFcaCntlrRedundancyType", c.red_type);
    img.u32("vrnFcaCntlrRedundancyError", c.red_error);
    w(fca_indexed("array", c.box_id, c.io_slot), img);
}

void write_accel(fca_writer &w, const fca_ctlr &c) {
    const struct fca_accel &a = c.accel;
    fca_image img(kind("accel"));
    img.u32("vrnFcaAccelBoxIndex", a.box_id);
    img.u32("vrnFcaAccelBoxIoSlot", a.io_slot);
    img.u32("vrnFcaAccelStatus", a.status);
    img.u32("vrnFcaAccelBadData", a.bad_data);
    img.u32("vrnFcaAccelErrCode", a.error);
    img.u32("vrnFcaAccelBatteryStatus", a.battery);
    img.u32("vrnFcaAccelReadErrs", a.read_errors);
    img.u32("vrnFcaAccelWriteErrs", a.write_errors);
    img.u32("vrnFcaAccelCondition", a.condition);
    img.u32("vrnFcaAccelWriteCache", a.write_cache);
    img.u32("vrnFcaAccelReadCache", a.read_cache);
    img.text("vrnFcaAccelSerialNumber", a.serial.str(), 32);
    img.u32("vrnFcaAccelTotalMemory", a.memory);
    w(fca_indexed("accel", a.box_id, a.io_slot), img);
}

void write_log(fca_writer &w, const fca_box &b, const fca_logdrv &q) {
    fca_image img(kind("log"));
    img.u32("vrnFcaLogDrvBoxIndex", b.id);
    img.u32("vrnFcaLogDrvIndex", q.number);
    img.u32("vrnFcaLogDrvFaultTol", q.fault_tolerance);
    img.u32("vrnFcaLogDrvStatus", q.status);
    img.u32("vrnFcaLogDrvAutoRel", uint32_t(q.auto_delay));
    img.u8_or_unknown("vrnFcaLogDrvPercentRebuild", q.percent_rebuild);
    img.u32("vrnFcaLogDrvHasAccel", q.has_accel);
    img.raw("vrnFcaLogDrvAvailSpares", &q.spare_bay, q.spare_count ? 1 : 0);
    img.u32("vrnFcaLogDrvSize", q.size_mb);
    img.raw("vrnFcaLogDrvPhyDrvIDs", q.data_drives.data(), q.data_drives.size());
    img.u32("vrnFcaLogDrvCondition", q.condition);
    img.u32("vrnFcaLogDrvStripeSize", q.stripe_kb);
    w(fca_indexed("log", b.id, q.number), img);
}

// The counters in the order of the object's items.
struct counter_item {
    const char *item;
    fca_counter which;
};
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

void write_phy(fca_writer &w, const fca_box &b, const fca_phydrv &d) {
    const std::string file = fca_indexed("phy", b.id, d.bay);
    fca_image img(kind("phy"));
    const mib_obj *old = d.status == 6 ? fca_find_object(path_of(file)) : nullptr;
    if (old) {
        // A failed drive keeps what it last told about itself.
        img.copy_from(old);
    } else {
        img.text("vrnFcaPhyDrvModel", d.model.str(), 41);
        img.text("vrnFcaPhyDrvFWRev", d.firmware.str(), 9);
        img.u32("vrnFcaPhyDrvBay", d.bay_number);
        img.u32("vrnFcaPhyDrvSize", d.size_mb);
        img.u32("vrnFcaPhyDrvPlacement", d.placement);
        img.u32("vrnFcaPhyDrvBusNumber", d.bus);
        img.text("vrnFcaPhyDrvSerialNum", d.serial.str(), 41);
        img.u32("vrnFcaPhyDrvCurrentWidth", d.width);
        img.u32("vrnFcaPhyDrvCurrentSpeed", d.speed);
        img.u32("vrnFcaPhyDrvFailureCode", d.failure);
    }
    img.u32("vrnFcaPhyDrvRefHours", old ? FCA_UNKNOWN : d.counters[FCA_CN_REF_HOURS]);
    img.u32("vrnFcaPhyDrvBoxIndex", b.id);
    img.u32("vrnFcaPhyDrvIndex", d.bay);
    img.u32("vrnFcaPhyDrvStatus", d.status);
    for (const auto &c : counter_items) img.u32(c.item, d.counters[c.which]);
    img.u16_or_unknown("vrnFcaPhyDrvSpinupTime", d.spin_up);
    img.u8_or_unknown("vrnFcaPhyDrvFunctTest1", d.tests[0]);
    img.u8_or_unknown("vrnFcaPhyDrvFunctTest2", d.tests[1]);
    img.u8_or_unknown("vrnFcaPhyDrvFunctTest3", d.tests[2]);
    img.u32("vrnFcaPhyDrvHasMonInfo", d.has_monitor);
    img.u32("vrnFcaPhyDrvCondition", d.condition);
    img.u32("vrnFcaPhyDrvHotPlug", d.hot_plug);
    img.u32("vrnFcaPhyDrvPreFailMonitoring", d.prefail);
    w(file, img);
}

void write_threshold(fca_writer &w, const fca_box &b, const fca_phydrv &d) {
    const struct fca_threshold &t = d.threshold;
    fca_image img(kind("threshold"));
    img.u32("vrnFcaPhyDrvThrBoxIndex", b.id);
    img.u32("vrnFcaPhyDrvThrIndex", d.bay);
    img.u32("vrnFcaPhyDrvThrUsedReallocs", t.realloc < 0 ? FCA_UNKNOWN : uint32_t(t.realloc));
    img.u16_or_unknown("vrnFcaPhyDrvThrSpinupTime", t.spin_up);
    img.u8_or_unknown("vrnFcaPhyDrvThrFunctTest1", t.tests[0]);
    img.u8_or_unknown("vrnFcaPhyDrvThrFunctTest2", t.tests[1]);
    img.u8_or_unknown("vrnFcaPhyDrvThrFunctTest3", t.tests[2]);
    img.u32("vrnFcaPhyDrvThrViUsedReallocs", t.violation[FCA_VI_REALLOC]);
    img.u32("vrnFcaPhyDrvThrViSpinupTime", t.violation[FCA_VI_SPIN_UP]);
    img.u32("vrnFcaPhyDrvThrViFunctTest1", t.violation[FCA_VI_TEST1]);
    img.u32("vrnFcaPhyDrvThrViFunctTest2", t.violation[FCA_VI_TEST2]);
    img.u32("vrnFcaPhyDrvThrViFunctTest3", t.violation[FCA_VI_TEST3]);
    w(fca_indexed("threshold", b.id, d.bay), img);
}

void write_spare(fca_writer &w, const fca_box &b, const struct fca_spare &s) {
    fca_image img(kind("spare"));
    img.u32("vrnFcaSpareBoxIndex", b.id);
    img.u32("vrnFcaSparePhyDrvIndex", s.bay);
    img.u32("vrnFcaSpareStatus", s.status);
    img.u8_or_unknown("vrnFcaSpareReplacedDrvBay", s.replaced_bay);
    img.u8_or_unknown("vrnFcaSparePercentRebuild", s.percent_rebuild);
    img.u32("vrnFcaSpareCondition", s.condition);
    img.u32("vrnFcaSpareBusNumber", s.bus);
    img.u32("vrnFcaSpareBay", s.bay_number);
    img.u8_or_unknown("vrnFcaSpareReplacedDrvBusNumber", s.replaced_bus);
    w(fca_indexed("spare", b.id, s.bay), img);
}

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
    bool &first_call = fca().first_call;
    if (first_call || changed) write_common(w);
    if (!w.failed) first_call = false;
    for (const auto &h : list.hosts) {
        write_host(w, h, list);
        for (const auto &n : h.ctlrs)
            if (n.box) write_box(w, *n.box);
    }
    return w.failed ? -1 : 0;
}
