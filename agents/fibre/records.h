// The records of the fibre channel array agent's configuration tree: a
// storage box with its enclosure components, its two controller records
// and its drive lists. Texts live in fixed fields that keep at most their
// width, whatever the hardware sends. The catalogue's item tables of the
// same names (fca_accel, fca_threshold, fca_spare) may be declared first,
// so those records are named as structs where they are used.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

template <size_t N>
struct fca_text {
    char s[N + 1] = {};
    void set(std::string_view v) {
        const size_t n = v.size() < N ? v.size() : N;
        std::memcpy(s, v.data(), n);
        s[n] = '\0';
    }
    std::string str() const { return s; }
    bool operator==(std::string_view v) const { return v == s; }
};
using fca_name = fca_text<31>;

struct fca_ioslot {
    uint16_t box_id = 0;
    uint8_t index = 0, ctlr_type = 0;
};
struct fca_ps {
    uint16_t box_id = 0;
    uint8_t index = 0, bay = 0;
    fca_text<23> serial;
    fca_text<6> board_revision;
    fca_name chassis;
    uint32_t time = 0;
    uint8_t condition = 0, last_status = 0, status = 0, last_ups = 0, ups = 0;
    fca_text<7> firmware;
};
struct fca_fan {
    uint16_t box_id = 0;
    uint8_t index = 0, last_status = 0;
    fca_text<23> serial;
    fca_text<6> board_revision;
    fca_name chassis;
    uint32_t time = 0;
    uint8_t condition = 0, location = 0, status = 0;
};
struct fca_temp {
    uint16_t box_id = 0;
    uint8_t index = 0, last_status = 0, condition = 0, location = 0, current = 0, limit = 0;
    fca_name chassis;
    uint32_t time = 0;
    uint8_t hysteresis = 0, status = 0;
};
struct fca_backplane {
    uint16_t box_id = 0;
    uint8_t index = 0, bays = 0;
    fca_text<4> firmware;
    uint8_t duplex = 0;
};
struct fca_accel {
    uint16_t box_id = 0;
    uint8_t io_slot = 0, last_status = 0, bad_data = 0, error = 0, battery = 0, condition = 0;
    uint32_t read_errors = 0, write_errors = 0, write_cache = 0, read_cache = 0;
    fca_name serial;
    fca_name chassis;
    uint32_t time = 0;
    uint8_t status = 0, last_bad_data = 0, last_battery = 0;
    uint32_t memory = 0;
};
struct fca_ctlr {
    uint16_t box_id = 0;
    uint8_t io_slot = 0, model = 0, condition = 0;
    fca_text<4> firmware;
    fca_text<1> product_revision;
    uint8_t last_status = 0, status = 0;
    fca_text<16> wwn;
    fca_name serial;
    fca_name chassis;
    uint32_t time = 0;
    uint8_t red_type = 0, red_error = 0, role = 0, standby = 0;
    int refs = 0;
    uint64_t generation = 0;     // tells a record from one made later in its slot
    struct fca_accel accel;
};
struct fca_logdrv {
    uint8_t number = 0;           // unit + 1, the key
    uint16_t box_id = 0;
    uint8_t fault_tolerance = 0, last_status = 0, percent_rebuild = 255, has_accel = 0, condition = 0;
    int32_t auto_delay = -1;
    uint32_t size_mb = 0;
    fca_name chassis;
    uint32_t time = 0;
    uint8_t spare_count = 0, spare_bay = 0;
    std::vector<uint8_t> data_drives;   // bays, lowest first
    uint8_t status = 0;
    uint32_t stripe_kb = 0, config_word = 0, blocks = 0, rebuild_blocks = 0, spare_map = 0;
    uint16_t block_size = 0;
    uint8_t last_rebuild_flag = 255;
};
// Threshold-violation flags: 1 monitored and not exceeded, 2 exceeded,
// 3 not monitored or unknown.
enum fca_violation { FCA_VI_REALLOC, FCA_VI_SPIN_UP, FCA_VI_TEST1, FCA_VI_TEST2, FCA_VI_TEST3, FCA_VI_COUNT };

struct fca_threshold {
    uint16_t box_id = 0;
    uint8_t bay = 0;
    uint8_t violation[FCA_VI_COUNT] = {3, 3, 3, 3, 3};
    uint8_t tests[3] = {255, 255, 255};
    int32_t spin_up = -1;         // 16-bit value, -1 unknown
    int64_t realloc = -1;         // 32-bit value, -1 unknown
    uint16_t raw_tests[3] = {};
};
// A drive's monitor counters as published: 32-bit values, all bits set
// when unknown (a 16-bit counter's 65535 included).
enum fca_counter {
    FCA_CN_REF_HOURS, FCA_CN_READS, FCA_CN_HARD_READS, FCA_CN_HARD_READ_ERRS, FCA_CN_RECV_READ_ERRS,
    FCA_CN_WRITES, FCA_CN_HARD_WRITES, FCA_CN_HARD_WRITE_ERRS, FCA_CN_RECV_WRITE_ERRS,
    FCA_CN_SEEKS, FCA_CN_HARD_SEEKS, FCA_CN_SEEK_ERRS, FCA_CN_HARD_SEEK_ERRS, FCA_CN_USED_REALLOCS,
    FCA_CN_OTHER_TIMEOUTS, FCA_CN_BAD_RECV_READS, FCA_CN_BAD_RECV_WRITES, FCA_CN_FORMAT_ERRS,
    FCA_CN_NOT_READY_ERRS, FCA_CN_BUS_FAULTS, FCA_CN_HOT_PLUGS,
    FCA_CN_MEDIA_ERRS, FCA_CN_HARDWARE_ERRS, FCA_CN_ABORTED_CMDS, FCA_CN_SPIN_UP_ERRS, FCA_CN_BAD_TARGET_ERRS,
    FCA_CN_COUNT
};
constexpr uint32_t FCA_UNKNOWN = 0xFFFFFFFFu;

struct fca_phydrv {
    uint8_t bay = 0;              // the key, 0..13
    uint16_t box_id = 0;
    fca_text<40> model;
    fca_text<8> firmware;
    fca_text<40> serial;
    uint8_t bay_number = 0, bus = 0, last_status = 0, status = 0, condition = 0, has_monitor = 0, hot_plug = 0,
            placement = 0, prefail = 0, width = 0, speed = 0, failure = 0;
    uint32_t size_mb = 0;
    uint8_t tests[3] = {255, 255, 255};
    int32_t spin_up = -1;
    fca_name chassis;
    uint32_t time = 0;
    struct fca_threshold threshold;
    bool monitor_read = false, thresholds_known = false;
    uint32_t counters[FCA_CN_COUNT] = {FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN,
                                       FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN,
                                       FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN,
                                       FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN, FCA_UNKNOWN,
                                       FCA_UNKNOWN, FCA_UNKNOWN};
    bool predicted = false;       // the drive predicts its own failure
};
struct fca_spare {
    uint8_t bay = 0;              // the key, 0..13
    uint16_t box_id = 0;
    uint8_t last_status = 0, replaced_bay = 255, replaced_bus = 255, percent_rebuild = 255, condition = 0, bus = 0,
            bay_number = 0;
    fca_name chassis;
    uint32_t time = 0;
    uint8_t status = 0;
    bool updated = false;
};

struct fca_box {
    uint16_t id = 0;
    uint8_t connection = 0, condition = 0;
    fca_name serial, chassis;
    fca_text<23> system_serial, power_serial, scsi_serial;
    fca_text<6> system_rev, power_rev, scsi_rev;
    uint32_t time = 0;
    uint8_t ps_condition = 0, fan_condition = 0, temp_condition = 0, ctlr_condition = 0, logdrv_condition = 0,
            phydrv_condition = 0;
    fca_ioslot ioslot[2];
    fca_ps ps[2];
    fca_fan fan;
    fca_temp temp[3];
    fca_backplane backplane[2];
    int refs = 0;                 // controller nodes bound to the box
    std::unique_ptr<fca_ctlr> ctlr[2];
    std::vector<fca_logdrv> logdrvs;   // by number
    std::vector<fca_phydrv> phydrvs;   // by bay
    std::vector<struct fca_spare> spares;   // by bay
    uint32_t accel_map = 0, in_use_map = 0;
};
