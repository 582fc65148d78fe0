/*
 * Publishes the enclosure side of each storage box as rows of named items. For each box in the
 * list, the write functions fill a fresh image from the record and pass it, with a key built from
 * the box id, to one shared fca_writer. Nothing is computed here: statuses and conditions go out
 * as the records hold them, so the status pass has to run first. The writer carries the changed
 * flag in and the failure mark out.
 */
#include "agents/fibre/ssobjects.h"

#include "agents/fibre/objects.h"

namespace {

// Copy lengths of the record's texts: a serial number or name of up to 32
// characters, board serial numbers of 24, revision texts of 8.
constexpr size_t NAME_COPY = 32, SERIAL_COPY = 24, REVISION_COPY = 8;

void write_chassis(fca_writer &w, const fca_box &b) {
    kit_image<fca_kind<"chassis">> img;
    img.set("vrnSsChassisIndex", b.id);
    img.set("vrnSsChassisConnectionType", b.connection);
    // The record is the tighter limit for these texts: a name holds at most 31 characters against
    // a copy length of 32, a board serial number 23 against 24, a board revision 6 against 8.
    fca_set_text(img, "vrnSsChassisSerialNumber", b.serial.str(), NAME_COPY);
    fca_set_text(img, "vrnSsChassisName", b.chassis.str(), NAME_COPY);
    fca_set_text(img, "vrnSsChassisSystemBoardSerNum", b.system_serial.str(), SERIAL_COPY);
    fca_set_text(img, "vrnSsChassisSystemBoardRev", b.system_rev.str(), REVISION_COPY);
    fca_set_text(img, "vrnSsChassisPowerBoardSerNum", b.power_serial.str(), SERIAL_COPY);
    fca_set_text(img, "vrnSsChassisPowerBoardRev", b.power_rev.str(), REVISION_COPY);
    fca_set_text(img, "vrnSsChassisScsiBoardSerNum", b.scsi_serial.str(), SERIAL_COPY);
    fca_set_text(img, "vrnSsChassisScsiBoardRev", b.scsi_rev.str(), REVISION_COPY);
    img.set("vrnSsChassisOverallCondition", b.condition);
    img.set("vrnSsChassisPowerSupplyCondition", b.ps_condition);
    img.set("vrnSsChassisFanCondition", b.fan_condition);
    img.set("vrnSsChassisTemperatureCondition", b.temp_condition);
    img.set("vrnSsChassisFcaCntlrCondition", b.ctlr_condition);
    img.set("vrnSsChassisFcaLogicalDriveCondition", b.logdrv_condition);
    img.set("vrnSsChassisFcaPhysDrvCondition", b.phydrv_condition);
    img.set("vrnSsChassisTime", b.time);
    w(fca_indexed("chassis", b.id), img);
}

// Slot numbers repeat from box to box, so the key needs the box id as well. It is taken from the
// box, not from the slot's own box_id, which keeps the key and the index item in agreement.
void write_ioslot(fca_writer &w, const fca_box &b, const fca_ioslot &s) {
    kit_image<fca_kind<"ioslot">> img;
    img.set("vrnSsIoSlotChassisIndex", b.id);
    img.set("vrnSsIoSlotIndex", s.index);
    img.set("vrnSsIoSlotControllerType", s.ctlr_type);
    w(fca_indexed("ioslot", b.id, s.index), img);
}

// Both supply records get a row whatever their status. One that fca_ps_rule gave status 2 goes out
// with empty texts instead of being left out.
void write_supply(fca_writer &w, const fca_box &b, const fca_ps &ps) {
    kit_image<fca_kind<"pwrbay">> img;
    img.set("vrnSsPowerSupplyChassisIndex", b.id);
    img.set("vrnSsPowerSupplyIndex", ps.index);
    img.set("vrnSsPowerSupplyBay", ps.bay);
    img.set("vrnSsPowerSupplyStatus", ps.status);
    img.set("vrnSsPowerSupplyUpsStatus", ps.ups);
    img.set("vrnSsPowerSupplyCondition", ps.condition);
    fca_set_text(img, "vrnSsPowerSupplySerialNumber", ps.serial.str(), SERIAL_COPY);
    fca_set_text(img, "vrnSsPowerSupplyBoardRevision", ps.board_revision.str(), REVISION_COPY);
    fca_set_text(img, "vrnSsPowerSupplyFirmwareRevision", ps.firmware.str(), REVISION_COPY);
    w(fca_indexed("pwrbay", b.id, ps.index), img);
}

// The fan's texts fill items of their own width: a serial number that uses
// all of it is cut by one so that it still ends inside the item.
void write_fan(fca_writer &w, const fca_box &b, const fca_fan &f) {
    kit_image<fca_kind<"fan">> img;
    img.set("vrnSsFanModuleChassisIndex", b.id);
    img.set("vrnSsFanModuleIndex", f.index);
    img.set("vrnSsFanModuleStatus", f.status);
    img.set("vrnSsFanModuleCondition", f.condition);
    img.set("vrnSsFanModuleLocation", f.location);
    fca_set_text(img, "vrnSsFanModuleSerialNumber", f.serial.str(), SERIAL_COPY);
    fca_set_text(img, "vrnSsFanModuleBoardRevision", f.board_revision.str(), REVISION_COPY);
    w(fca_indexed("fan", b.id, f.index), img);
}

// A sensor with status 1 still has its current, limit and hysteresis values published, since
// fca_temp_rule stores them before it looks at the flags.
void write_temp(fca_writer &w, const fca_box &b, const fca_temp &t) {
    kit_image<fca_kind<"temp">> img;
    img.set("vrnSsTempSensorChassisIndex", b.id);
    img.set("vrnSsTempSensorIndex", t.index);
    img.set("vrnSsTempSensorStatus", t.status);
    img.set("vrnSsTempSensorCondition", t.condition);
    img.set("vrnSsTempSensorLocation", t.location);
    img.set("vrnSsTempSensorCurrentValue", t.current);
    img.set("vrnSsTempSensorLimitValue", t.limit);
    img.set("vrnSsTempSensorHysteresisValue", t.hysteresis);
    w(fca_indexed("temp", b.id, t.index), img);
}

void write_backplane(fca_writer &w, const fca_box &b, const fca_backplane &p) {
    kit_image<fca_kind<"backplane">> img;
    img.set("vrnSsBackplaneChassisIndex", b.id);
    img.set("vrnSsBackplaneIndex", p.index);
    fca_set_text(img, "vrnSsBackplaneFWRev", p.firmware.str(), REVISION_COPY);
    img.set("vrnSsBackplaneDriveBays", p.bays);
    img.set("vrnSsBackplaneDuplexOption", p.duplex);
    w(fca_indexed("backplane", b.id, p.index), img);
}

}  // namespace

int do_update_fca_Ss_all(const fca_list &list, bool changed) {
    // One writer serves the whole list, so the changed flag applies alike to every row of every
    // box.
    fca_writer w{changed};
    for (const auto &box : list.boxes) {
        const fca_box &b = *box;
        write_chassis(w, b);
        // The component arrays have fixed sizes, so each box yields 11 rows: the chassis, 2 I/O
        // slots, 2 supplies, 1 fan, 3 sensors and 2 backplanes.
        for (const auto &s : b.ioslot) write_ioslot(w, b, s);
        for (const auto &ps : b.ps) write_supply(w, b, ps);
        write_fan(w, b, b.fan);
        for (const auto &t : b.temp) write_temp(w, b, t);
        for (const auto &p : b.backplane) write_backplane(w, b, p);
    }
    // The mark is looked at once, after the last box, so a row that fails does not end the loop
    // early. An empty list writes nothing.
    return w.failed ? -1 : 0;
}
