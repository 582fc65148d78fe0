#include "agents/fibre/ssobjects.h"

#include "agents/fibre/objects.h"
#include "mib/catalogue.h"

namespace {

constexpr const mib_cat_kind &kind(const char *name) { return *mib_cat_kind_find("fca", name); }

// Copy lengths of the record's texts: a serial number or name of up to 32
// characters, board serial numbers of 24, revision texts of 8.
constexpr size_t NAME_COPY = 32, SERIAL_COPY = 24, REVISION_COPY = 8;

void write_chassis(fca_writer &w, const fca_box &b) {
    fca_image img(kind("chassis"));
    img.u32("vrnSsChassisIndex", b.id);
    img.u32("vrnSsChassisConnectionType", b.connection);
    img.text("vrnSsChassisSerialNumber", b.serial.str(), NAME_COPY);
    img.text("vrnSsChassisName", b.chassis.str(), NAME_COPY);
    img.text("vrnSsChassisSystemBoardSerNum", b.system_serial.str(), SERIAL_COPY);
    img.text("vrnSsChassisSystemBoardRev", b.system_rev.str(), REVISION_COPY);
    img.text("vrnSsChassisPowerBoardSerNum", b.power_serial.str(), SERIAL_COPY);
    img.text("vrnSsChassisPowerBoardRev", b.power_rev.str(), REVISION_COPY);
    img.text("vrnSsChassisScsiBoardSerNum", b.scsi_serial.str(), SERIAL_COPY);
    img.text("vrnSsChassisScsiBoardRev", b.scsi_rev.str(), REVISION_COPY);
    img.u32("vrnSsChassisOverallCondition", b.condition);
    img.u32("vrnSsChassisPowerSupplyCondition", b.ps_condition);
    img.u32("vrnSsChassisFanCondition", b.fan_condition);
    img.u32("vrnSsChassisTemperatureCondition", b.temp_condition);
    img.u32("vrnSsChassisFcaCntlrCondition", b.ctlr_condition);
    img.u32("vrnSsChassisFcaLogicalDriveCondition", b.logdrv_condition);
    img.u32("vrnSsChassisFcaPhysDrvCondition", b.phydrv_condition);
    img.u32("vrnSsChassisTime", b.time);
    w(fca_indexed("chassis", b.id), img);
}

void write_ioslot(fca_writer &w, const fca_box &b, const fca_ioslot &s) {
    fca_image img(kind("ioslot"));
    img.u32("vrnSsIoSlotChassisIndex", b.id);
    img.u32("vrnSsIoSlotIndex", s.index);
    img.u32("vrnSsIoSlotControllerType", s.ctlr_type);
    w(fca_indexed("ioslot", b.id, s.index), img);
}

void write_supply(fca_writer &w, const fca_box &b, const fca_ps &ps) {
    fca_image img(kind("pwrbay"));
    img.u32("vrnSsPowerSupplyChassisIndex", b.id);
    img.u32("vrnSsPowerSupplyIndex", ps.index);
    img.u32("vrnSsPowerSupplyBay", ps.bay);
    img.u32("vrnSsPowerSupplyStatus", ps.status);
    img.u32("vrnSsPowerSupplyUpsStatus", ps.ups);
    img.u32("vrnSsPowerSupplyCondition", ps.condition);
    img.text("vrnSsPowerSupplySerialNumber", ps.serial.str(), SERIAL_COPY);
    img.text("vrnSsPowerSupplyBoardRevision", ps.board_revision.str(), REVISION_COPY);
    img.text("vrnSsPowerSupplyFirmwareRevision", ps.firmware.str(), REVISION_COPY);
    w(fca_indexed("pwrbay", b.id, ps.index), img);
}

// The fan's texts fill items of their own width: a serial number that uses
// all of it is cut by one so that it still ends inside the item.
void write_fan(fca_writer &w, const fca_box &b, const fca_fan &f) {
    fca_image img(kind("fan"));
    img.u32("vrnSsFanModuleChassisIndex", b.id);
    img.u32("vrnSsFanModuleIndex", f.index);
    img.u32("vrnSsFanModuleStatus", f.status);
    img.u32("vrnSsFanModuleCondition", f.condition);
    img.u32("vrnSsFanModuleLocation", f.location);
    img.text("vrnSsFanModuleSerialNumber", f.serial.str(), SERIAL_COPY);
    img.text("vrnSsFanModuleBoardRevision", f.board_revision.str(), REVISION_COPY);
    w(fca_indexed("fan", b.id, f.index), img);
}

void write_temp(fca_writer &w, const fca_box &b, const fca_temp &t) {
    fca_image img(kind("temp"));
    img.u32("vrnSsTempSensorChassisIndex", b.id);
    img.u32("vrnSsTempSensorIndex", t.index);
    img.u32("vrnSsTempSensorStatus", t.status);
    img.u32("vrnSsTempSensorCondition", t.condition);
    img.u32("vrnSsTempSensorLocation", t.location);
    img.u32("vrnSsTempSensorCurrentValue", t.current);
    img.u32("vrnSsTempSensorLimitValue", t.limit);
    img.u32("vrnSsTempSensorHysteresisValue", t.hysteresis);
    w(fca_indexed("temp", b.id, t.index), img);
}

void write_backplane(fca_writer &w, const fca_box &b, const fca_backplane &p) {
    fca_image img(kind("backplane"));
    img.u32("vrnSsBackplaneChassisIndex", b.id);
    img.u32("vrnSsBackplaneIndex", p.index);
    img.text("vrnSsBackplaneFWRev", p.firmware.str(), REVISION_COPY);
    img.u32("vrnSsBackplaneDriveBays", p.bays);
    img.u32("vrnSsBackplaneDuplexOption", p.duplex);
    w(fca_indexed("backplane", b.id, p.index), img);
}

}  // namespace

int do_update_fca_Ss_all(const fca_list &list, bool changed) {
    fca_writer w{changed};
    for (const auto &box : list.boxes) {
        const fca_box &b = *box;
        write_chassis(w, b);
        for (const auto &s : b.ioslot) write_ioslot(w, b, s);
        for (const auto &ps : b.ps) write_supply(w, b, ps);
        write_fan(w, b, b.fan);
        for (const auto &t : b.temp) write_temp(w, b, t);
        for (const auto &p : b.backplane) write_backplane(w, b, p);
    }
    return w.failed ? -1 : 0;
}
