// Identification of the controller in the poll context: its board id and
// flags, its slot, the driver version once, redundancy, and the
// configuration that the object families read.
#include <cstdio>
#include <cstring>

#include "agents/array/drives.h"
#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "agents/array/transport.h"
#include "common/log.h"
#include "firmware/pcislots.h"
#include "le_bytes.h"
#include "platform/arxcall.h"

namespace {

// Compared with the board id after identify_controller has swapped its halves. 0x40305A4E is
// 0x5A4E4030 with the halves exchanged, so that id is found in either order.
constexpr uint32_t NEW_FEATURE_IDS[] = {
    0x5A4E4020, 0x5A4E4030, 0x40305A4E, 0x5A4EAE10, 0x5A4E4031, 0x5A4E4033, 0x5A4E4032, 0x5A4E4034, 0x5A4EE001,
    0x5A4E4040, 0x5A4E4058, 0x5A4E4060, 0x5A4E4048, 0x5A4E4070, 0x5A4E4051, 0x5A4E4050, 0x10110046,
};
// Each id here is in the list above too; 0x5A4E4020, 0x5A4EE001, 0x5A4E4060 and 0x10110046 are in
// that one alone.
constexpr uint32_t PERF_CAPABLE_IDS[] = {
    0x5A4E4030, 0x40305A4E, 0x5A4EAE10, 0x5A4E4031, 0x5A4E4034, 0x5A4E4032, 0x5A4E4040,
    0x5A4E4058, 0x5A4E4048, 0x5A4E4070, 0x5A4E4050, 0x5A4E4051, 0x5A4E4033,
};

template <size_t N>
bool listed(const uint32_t (&ids)[N], uint32_t id) {
    for (uint32_t i : ids)
        if (i == id) return true;
    return false;
}

int command(uint8_t code, void *buf, uint8_t unit = 0, uint32_t block = 0) {
    poll_context &c = arx().ctx;
    return arx_command(c.fd, c.driver, code, buf, cmd_reply_length(code), unit, block);
}

// The slot from the PCI location, else the next fallback slot.
void find_slot() {
    poll_context &c = arx().ctx;
    // The second byte packs device and function: 0x1A is device 3, function 2.
    uint8_t loc[ARX_PCI_INFO_SIZE];
    int rc = ctlr_pci_info(c.fd, c.driver, loc);
    if (rc < 0) {
        if (c.driver == DRV_NQDEV) std::printf("Status = %d\n", rc);
        else std::printf("ARXGETPCIINFO ioctl return code = %d\n", rc);
        std::fflush(stdout);
    } else if (pci_slot_lookup(loc[0], uint8_t(loc[1] >> 3), uint8_t(loc[1] & 7), &c.slot) == 0) {
        return;
    }
    // Also reached when the location was read but the lookup found no slot for it. The counter
    // goes up so that the next such controller gets another number.
    c.slot = ++c.fallback_slot;
}

void report_driver_version() {
    poll_context &c = arx().ctx;
    bool &done = arx().version_reported[c.driver];
    if (done) return;
    // Set before the query, so a failing query is not repeated at later visits either. A version
    // of 0x020503 prints as 2.5.3.
    done = true;
    uint32_t v = 0;
    int rc = ctlr_driver_version(c.fd, c.driver, &v);
    const unsigned major = v >> 16, minor = (v >> 8) & 0xFF, build = v & 0xFF;
    if (c.driver == DRV_NQDEV) {
        if (rc < 0) log_printf(stderr, "NQDEV_GETDRIVVER ioctl return code = %d\n", rc);
        else log_printf(stderr, "Varnel NQIF Driver version %u.%u.%u\n", major, minor, build);
    } else {
        if (rc < 0) log_printf(stderr, "ARXDRIVERVERSION ioctl return code = %d\n", rc);
        else log_printf(stderr, "Varnel PALIX2 Driver  version %u.%u.%u\n", major, minor, build);
    }
}

void read_redundancy() {
    poll_context &c = arx().ctx;
    const uint8_t *id = arx().r.identify;
    // -1 stands for not known. A controller without redundancy gets mode 0 and keeps error -1.
    c.red_mode = c.red_error = -1;
    if (!(id[IDC_REDUNDANT] & 3)) {
        c.red_mode = 0;
        return;
    }
    c.red_mode = id[IDC_RED_MODE];
    c.red_error = id[IDC_RED_ERROR];
    if (command(CMD_SENSE_RED_CNTL_PARM, arx().r.red_parm) < 0) {
        log_printf(stderr, "SENSE_RED_CNTL_PARM failed \n");
        // The buffer may still hold another controller's reply, which register_pair would take for
        // this one's.
        std::memset(arx().r.red_parm, 0, sizeof arx().r.red_parm);
    }
    register_pair(arx().r.red_parm, (id[IDC_RED_ACTIVE] & 4) != 0, &c.slot);
}

// Logical drive j's members, failed drives and spares into the maps.
void merge_maps(unsigned j) {
    const poll_context &c = arx().ctx;
    const uint8_t *cfg = arx().r.config[j];
    for (unsigned p = 0; p < c.positions; ++p) {
        if (!drive_present(p)) continue;
        merge_log_drive_members(j, p);
        // The configuration has one spare word per bus: with 16 positions a bus, position 18 is
        // bit 2 of word 1. The bus is checked first so that no word beyond the map is read.
        // Without bus addressing the spares are merged for each present position.
        if (extended_addressing()) {
            const unsigned b = p / c.per_bus;
            if (b >= ARX_MAP_BUSES || !((le16(cfg + CFG_BUS_SPARE_MAP + 2 * b) >> (p % c.per_bus)) & 1)) continue;
        }
        merge_log_drive_spares(j, p);
    }
}

// The logical drives: status, configuration and identification of each,
// into the slot's configured map (rebuilt here) and tables.
int read_logical_drives(slot_state &s) {
    ctlr_replies &r = arx().r;
    const unsigned reported = r.identify[IDC_LDRIVE_COUNT];
    unsigned n = 0;
    s.ldrive_map = 0;
    uint8_t *status = r.ldrive_status;
    for (unsigned j = 0; j < ARX_LDRIVES; ++j) {
        if (command(CMD_LDRIVE_STATUS, status, uint8_t(j)) < 0) {
            log_printf(stderr, "\nCan't identify logical drive status, device: %s, slot: %d\n", ctx_node(), ctx_slot());
            return -1;
        }
        // A drive beyond the count the controller reports is not taken.
        if (status[LDS_STATUS] != LDS_NOT_CONFIGURED) {
            // With a reported count of 2, a third configured drive ends the loop before its bit
            // enters the map.
            if (++n > reported) break;
            s.ldrive_map |= uint16_t(1u << j);
        }
        if (command(CMD_SENSE_CONFIG, r.config[j], uint8_t(j)) < 0) {
            log_printf(stderr, "\nSense configuration cmd failed, device: %s, slot: %d\n", ctx_node(), ctx_slot());
            return -1;
        }
        // Works from the configuration and status replies just read for drive j. The status buffer
        // is shared, so this has to run before the next drive's commands.
        merge_maps(j);
        uint8_t idl[LEN_ID_LDRIVE];
        int rc = command(CMD_ID_LDRIVE, idl, uint8_t(j));
        if (rc < 0) {
            log_printf(stderr, "\n Identify Logical Drive firmware cmd failed, device:");
            log_printf(stderr, "%s, slot num: %d", ctx_node(), ctx_slot());
            log_printf(stderr, " log drive %d \n", j);
            // The drive stays in the map, and its stripe size, block count and rebuild base stay
            // as they were.
            continue;
        }
        if (rc == 99) continue;
        // A factor of 128 with 512-byte blocks gives 64. The product is formed in 32 unsigned
        // bits, which two 16-bit factors cannot overflow.
        s.stripe_size[j] = uint32_t(le16(r.config[j] + CFG_STRIPE_FACTOR)) * le16(idl + IDL_BLOCK_SIZE) / 1024;
        s.block_count[j] = le32(idl + IDL_BLOCK_COUNT);
        s.rebuild_base[j] = le32(r.config[j] + CFG_REBUILD_BASE);
    }
    return 0;
}

void read_bus_parameters() {
    ctlr_replies &r = arx().r;
    unsigned buses = r.identify[IDC_BUS_COUNT];
    if (buses > ARX_BUS_REPLIES) {
        log_printf(stderr, "device: %s, slot: %d reports %u buses; the first %d are read\n", ctx_node(), ctx_slot(),
                   buses, ARX_BUS_REPLIES);
        buses = ARX_BUS_REPLIES;
    }
    for (unsigned k = 0; k < buses; ++k)
        if (command(CMD_SENSE_BUS_PARAM, r.bus_param[k], 0, k) < 0) {
            log_printf(stderr, "\nCan't sense bus parameter for device: %s, slot: %d, bus number: %u\n", ctx_node(),
                       ctx_slot(), k);
            // What the buffer held is another controller's or an earlier
            // poll's: the bus shows no box until it answers again.
            std::memset(r.bus_param[k], 0, sizeof r.bus_param[k]);
        }
}

}  // namespace

// Fills the shared replies and slot state that the object families read, so it has to run before
// them. -1 abandons the controller, while failed posted-write, threshold or bus parameter reads
// are logged and leave the result 0.
int identify_controller() {
    array_state &st = arx();
    poll_context &c = st.ctx;
    c.slot = -1;
    // The logical drives are merged into these maps one after the other, so bits of the previous
    // controller would otherwise remain.
    std::memset(st.r.member_map, 0, sizeof st.r.member_map);
    std::memset(st.r.failed_map, 0, sizeof st.r.failed_map);
    if (command(CMD_ID_CTLR, st.r.identify) < 0) {
        find_slot();   // so that the failed controller can be named by its slot
        log_printf(stderr, "\nCan't identify controller, device: %s, slot: %d\n", ctx_node(), ctx_slot());
        return -1;
    }
    const uint32_t raw = le32(st.r.identify + IDC_BOARD_ID);
    // Swaps the 16-bit halves: 0x40305A4E becomes 0x5A4E4030.
    c.board_id = raw << 16 | raw >> 16;
    find_slot();
    report_driver_version();
    read_redundancy();
    if (st.pass_count == 1) return 0;
    // The slot indexes the tables below, so nothing past this point may run with an invalid one.
    if (!slot_valid(c.slot)) return 0;   // the caller skips the controller

    c.new_features = listed(NEW_FEATURE_IDS, c.board_id);
    c.perf_capable = listed(PERF_CAPABLE_IDS, c.board_id);
    slot_state &s = st.slots[c.slot];
    // Cleared at each visit, so the failure holds for one poll; threshold_failed is not cleared
    // here and keeps the failing command from being sent again.
    s.posted_write_failed = false;
    reset_drive_buffers();
    alloc_drive_buffers();
    if (is_active_ctlr(c.slot)) fetch_phys_drive_data();
    // Uses the drives' identify replies, so it has to follow the fetch.
    set_monitor_modes();
    if (read_logical_drives(s) != 0) return -1;

    if ((c.board_id & 0xFF) == 0x02 || c.new_features) {
        if (command(CMD_POSTED_WRITE_STATUS, st.r.posted_write) < 0) {
            log_printf(stderr,
                       "\nCan't return posted write status for device: %s, slot: %d\n"
                       "The Accel attributes for this device will not be monitored.\n",
                       ctx_node(), ctx_slot());
            s.posted_write_failed = true;
        }
    }
    if (c.new_features) read_bus_parameters();
    // Cleared first, so that a controller that is not asked does not show the violations of the
    // one visited before.
    std::memset(st.r.threshold, 0, sizeof st.r.threshold);
    if (!s.threshold_failed && is_active_ctlr(c.slot) && command(CMD_THRESHOLD_STATUS, st.r.threshold) < 0) {
        log_printf(stderr,
                   "\nCan't return threshold violation status, device: %s, slot: %d\n"
                   "Run VARNEL Diagnostic Utility to stamp the drives.\n",
                   ctx_node(), ctx_slot());
        s.threshold_failed = true;
    }
    return 0;
}
