// The controller commands and enclosure pages the agent sends, and the
// replies they give, parsed into plain values. Every command routine sizes
// its reply itself, so no reply is ever written into a smaller buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "agents/fibre/devices.h"
#include "fcadrv.h"

// The reply length of a command code the agent sends (0: not one of them).
uint32_t fca_command_length(uint8_t code);
// Sends command `code` with `arg` (its unit, drive bay or bus; ignored by
// commands that take none) and leaves its reply in `reply`, resized to
// the command's length. 0, or the transport's failure (reply all zeros).
int fca_command(const fca_handle *h, uint8_t code, unsigned arg, std::vector<uint8_t> &reply);
// Monitor and performance data (0xA0) of bay `bay`: selector 0 counts since
// manufacture, 1 since power-on.
int fca_monitor_data(const fca_handle *h, unsigned bay, uint8_t selector, std::vector<uint8_t> &reply);
// Reads enclosure page `page` on SCSI bus `bus` into `out` (252 bytes). A
// failed read leaves a page of zeros; the transport's result.
int fca_read_enclosure_page(const fca_handle *h, uint8_t page, uint16_t bus, std::vector<uint8_t> &out);

// n bytes as 2n upper-case hex digits.
std::string fca_hex_string(const uint8_t *p, size_t n);
// The text at `off` of `reply`: up to `max` bytes, ending at the first NUL
// or the reply's end.
std::string fca_reply_text(const std::vector<uint8_t> &reply, size_t off, size_t max);

struct fca_logdrv_id {          // 0x10
    uint16_t block_size;
    uint32_t blocks;
};
struct fca_ctlr_id {            // 0x11
    uint8_t logdrvs;
    std::string firmware;       // 4 characters
    uint32_t drive_map, placement, board_id;
    std::string product_revision;   // one letter, or empty
    uint32_t time;
    uint8_t red_mode, red_type, red_status, red_error;
    // One of a redundant pair, not the active one: reads no drive list.
    bool standby() const { return (red_mode & 3) != 0 && (red_status & 4) == 0; }
};
struct fca_logdrv_status {      // 0x12
    uint8_t status;
    uint32_t failed_map, blocks_left;
    uint8_t rebuild_bay;
    uint32_t spares_used;
    uint8_t config_flag;
    uint8_t replaced[FCA_BAYS];  // bus * 7 + bay of the drive a spare in a bay replaced
};
struct fca_phydrv_id {          // 0x15
    uint8_t bus, bay;
    uint16_t block_size;
    uint32_t blocks;
    std::string model, serial, firmware;
    bool keeps_monitor_data;
    uint8_t failure, transfer, prefail;
};
struct fca_config {             // 0x50
    uint32_t word;
    uint16_t drives;            // 0: the unit is not configured
    uint16_t fault_tolerance;
    uint32_t data_map;
    uint16_t stripe;
    uint32_t spare_map, rebuild_blocks;
};
struct fca_thresholds {         // 0xA2
    uint16_t spin_up;
    uint16_t tests[3];
    uint32_t realloc;
};
struct fca_monitor_ctrl {       // 0xA4: spin-up, function tests 1..3, reallocation
    uint8_t control[5];
    static bool monitored(uint8_t c) { return c & 0x20; }
    static bool exceeded(uint8_t c) { return c & 0x10; }
};
struct fca_accel_status {       // 0xC1
    uint32_t unused_map;
    uint16_t read_cache, write_cache;
    bool not_usable;
    uint32_t flags;
    uint16_t error, memory, batteries, charged, read_errors, write_errors, failed_batteries;
};
struct fca_event {              // 0xD0
    uint16_t cls, subclass, detail;
    uint8_t old_state, new_state;
    bool empty() const { return cls == 0 && subclass == 0 && detail == 0; }
};
struct fca_board {              // a board of the subsystem reply
    std::string serial;         // up to 23 characters
    std::string revision;       // the 3 revision bytes in hex
};
struct fca_subsys {             // 0x66
    uint8_t slot;
    std::string box_serial, wwn, ctlr_serial, accel_serial;
    fca_board system, power, scsi, fan, supply[2];
    uint8_t supply_fw[2][2];    // major, minor
};

fca_logdrv_id fca_parse_logdrv_id(const std::vector<uint8_t> &r);
fca_ctlr_id fca_parse_ctlr_id(const std::vector<uint8_t> &r);
fca_logdrv_status fca_parse_logdrv_status(const std::vector<uint8_t> &r);
fca_phydrv_id fca_parse_phydrv_id(const std::vector<uint8_t> &r);
fca_config fca_parse_config(const std::vector<uint8_t> &r);
std::string fca_parse_chassis(const std::vector<uint8_t> &r);           // 0x64
std::string fca_parse_bus_firmware(const std::vector<uint8_t> &r);      // 0x65
uint16_t fca_parse_logdrv_delay(const std::vector<uint8_t> &r);         // 0x70
fca_thresholds fca_parse_thresholds(const std::vector<uint8_t> &r);
fca_monitor_ctrl fca_parse_monitor_ctrl(const std::vector<uint8_t> &r);
fca_accel_status fca_parse_accel_status(const std::vector<uint8_t> &r);
fca_event fca_parse_event(const std::vector<uint8_t> &r);
fca_subsys fca_parse_subsys(const std::vector<uint8_t> &r);

// Enclosure pages.
struct fca_page_item {          // bit 6 installed, bit 7 failed, low bits place
    uint8_t raw;
    bool installed() const { return raw & 0x40; }
    bool failed() const { return raw & 0x80; }
};
struct fca_sensor {
    fca_page_item flags;
    uint8_t current, limit, hysteresis;
};
struct fca_backplane_page {
    uint8_t bays, duplex;
};
fca_page_item fca_parse_fan_page(const std::vector<uint8_t> &p);
void fca_parse_power_page(const std::vector<uint8_t> &p, fca_page_item out[2]);
void fca_parse_temp_page(const std::vector<uint8_t> &p, fca_sensor out[3]);
fca_backplane_page fca_parse_backplane_page(const std::vector<uint8_t> &p);
