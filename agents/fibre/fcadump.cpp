/*
 * Writes the tree as text: first each host with its controller nodes, then each box with its
 * parts. Boxes are listed apart from the hosts, so host and node lines refer to them by id. The
 * records are only read, and no command is sent to a controller; node paths come from the device
 * table.
 */
#include "agents/fibre/fcadump.h"

#include <sstream>

namespace {

// Bays 1, 2 and 5 give "1,2,5", an empty list "-", so the field is never blank. to_string prints
// the bytes as numbers, not characters.
std::string bays(const std::vector<uint8_t> &v) {
    std::string s;
    for (uint8_t b : v) s += (s.empty() ? "" : ",") + std::to_string(b);
    return s.empty() ? "-" : s;
}

// Uses a stream of its own because std::hex stays set: on the caller's stream it would turn the
// later numbers hexadecimal too.
std::string hex32(uint32_t v) {
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

// The int() casts matter for byte-sized fields, since a stream prints a uint8_t as a character.
void dump_box(std::ostringstream &o, const fca_box &b) {
    o << "box " << b.id << " refs=" << b.refs << " serial=" << b.serial.s << " chassis=" << b.chassis.s
      << " connection=" << int(b.connection) << " scsi=" << b.scsi_serial.s << "/" << b.scsi_rev.s
      << " system=" << b.system_serial.s << "/" << b.system_rev.s << " power=" << b.power_serial.s << "/"
      << b.power_rev.s << " in_use=" << hex32(b.in_use_map) << "\n";
    for (const auto &s : b.ioslot) o << "  ioslot " << int(s.index) << " type=" << int(s.ctlr_type) << "\n";
    for (const auto &p : b.ps)
        o << "  supply " << int(p.index) << " serial=" << p.serial.s << " revision=" << p.board_revision.s
          << " firmware=" << p.firmware.s << " chassis=" << p.chassis.s << "\n";
    o << "  fan 1 serial=" << b.fan.serial.s << " revision=" << b.fan.board_revision.s << "\n";
    for (const auto &bp : b.backplane)
        o << "  backplane " << int(bp.index) << " bays=" << int(bp.bays) << " firmware=" << bp.firmware.s
          << " duplex=" << int(bp.duplex) << "\n";
    for (int i = 0; i < 2; ++i) {
        // Either controller place of a box may be empty; it then gets no line, and the printed
        // slot number shows which one is there.
        if (!b.ctlr[i]) continue;
        const fca_ctlr &c = *b.ctlr[i];
        o << "  ctlr slot=" << i << " refs=" << c.refs << " io_slot=" << int(c.io_slot) << " wwn=" << c.wwn.s
          << " serial=" << c.serial.s << " model=" << int(c.model) << " firmware=" << c.firmware.s
          << " revision=" << c.product_revision.s << " standby=" << int(c.standby) << " accel=" << c.accel.serial.s
          << " last=" << int(c.last_status) << "\n";
    }
    for (const auto &l : b.logdrvs)
        o << "  logdrv " << int(l.number) << " config=" << hex32(l.config_word) << " tolerance=" << int(l.fault_tolerance)
          << " drives=" << bays(l.data_drives) << " size=" << l.size_mb << " delay=" << l.auto_delay
          << " spares=" << hex32(l.spare_map) << " last=" << int(l.last_status) << "\n";
    for (const auto &d : b.phydrvs)
        o << "  phydrv " << int(d.bay) << " bus=" << int(d.bus) << " bay=" << int(d.bay_number) << " serial=" << d.serial.s
          << " model=" << d.model.s << " firmware=" << d.firmware.s << " size=" << d.size_mb << " width=" << int(d.width)
          << " speed=" << int(d.speed) << " placement=" << int(d.placement) << " prefail=" << int(d.prefail)
          << " thresholds=" << (d.thresholds_known ? "known" : "unknown") << " last=" << int(d.last_status) << "\n";
    for (const auto &s : b.spares)
        o << "  spare " << int(s.bay) << " bus=" << int(s.bus) << " bay=" << int(s.bay_number) << "\n";
}

}  // namespace

// Lines follow the order of the lists, so equal trees give equal text as long as the node paths
// agree.
std::string fca_list_dump(const fca_list &list) {
    std::ostringstream o;
    for (const auto &h : list.hosts) {
        o << "host slot=" << int(h.slot) << " lc=" << int(h.lc) << " model=" << h.info.model << " boxes=";
        std::string ids;
        for (uint16_t id : h.box_ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
        o << (ids.empty() ? "-" : ids) << "\n";
        for (const auto &n : h.ctlrs) {
            // A node not yet tied to a box shows "-" and no slot, as box is null then.
            o << "  ctlr node=" << int(n.node) << " " << fca_node_path(n.handle.fd) << " box=";
            if (n.box) o << n.box->id << " slot=" << int(n.box_slot);
            else o << "-";
            o << (n.responding ? "" : " not-responding") << "\n";
        }
    }
    // Goes through the list's own boxes, so a box is printed once even when several nodes point to
    // it.
    for (const auto &b : list.boxes) dump_box(o, *b);
    return o.str();
}
