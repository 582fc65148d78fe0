// The command node's power commands ("/dev/vrnhealth/cdt", request 69):
// command codes and the layouts of their replies. The unit index of a
// per-supply or per-converter command is its number minus 1; the summary
// commands use 0. Fields not named here are not read.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t {
    CDT_PS_SUMMARY = 151,     // cdt_ps_summary
    CDT_PS_INFO = 156,        // cdt_ps_info
    CDT_PS_PRESENCE = 158,    // cdt_ps_presence
    CDT_PS_HOT_PLUG = 159,    // cdt_hot_plug
    CDT_PS_STATUS = 162,      // cdt_unit_status
    CDT_CONV_SUMMARY = 451,   // cdt_conv_summary
    CDT_CONV_LOCATION = 453,  // cdt_conv_location
    CDT_CONV_STATUS = 456,    // cdt_unit_status
};

struct cdt_ps_summary {
    uint8_t count;            // supplies reported
    uint8_t supported;        // nonzero: the node reports supplies
    uint8_t reserved2;
    uint8_t redundant;        // nonzero: the supplies are redundant
    uint8_t reserved4;
};

struct cdt_ps_presence {
    uint8_t present;          // nonzero: present
    uint8_t reserved[4];
};

// Amounts in thousandths (volts, watts), little-endian, unaligned.
struct cdt_ps_info {
    uint8_t reserved0;
    uint8_t main_voltage[4];
    uint8_t capacity_max[4];
    uint8_t capacity_used[4];
    uint8_t reserved13[4];
    uint8_t severity;         // event severity of the supply's state
    uint8_t reserved18[4];
    uint8_t status;           // status code
    uint8_t reserved23[44];
    char serial[32];          // NUL-terminated unless it fills the field
    char model[32];
    // Bytes 0-3 are the supply's auto revision; 3 and 4 its firmware
    // revision, major and minor (the driver shares byte 3 between them).
    uint8_t revision[5];
};

// Status flags of a supply (162) or a converter (456).
enum : uint8_t { UNIT_PRESENT = 1 << 0, UNIT_FAULT = 1 << 1, UNIT_REDUNDANT = 1 << 2 };
struct cdt_unit_status {
    uint8_t valid;            // nonzero: flags (and the converter's group) hold
    uint8_t flags;            // UNIT_*
    uint8_t reserved2[6];
    // Converters: bits 9-13 the group's minimum of working units, bits
    // 14-18 the redundancy group number.
    uint8_t group[4];
    uint8_t reserved12;
};

struct cdt_hot_plug {
    uint8_t reserved0;
    uint8_t flags;            // bit 0: hot-plug capable
    uint8_t reserved2;
};

struct cdt_conv_summary {
    uint8_t reserved0;
    uint8_t supported;        // nonzero: the node reports converters
    uint8_t count;
};

struct cdt_conv_location {
    uint8_t valid;            // nonzero: slot and socket hold
    uint8_t reserved1[3];
    uint8_t slot;
    uint8_t socket;
};

constexpr unsigned CONV_MIN_WORKING_SHIFT = 9, CONV_GROUP_SHIFT = 14, CONV_FIELD_MASK = 0x1F;

static_assert(sizeof(cdt_ps_summary) == 5 && offsetof(cdt_ps_summary, redundant) == 3);
static_assert(sizeof(cdt_ps_presence) == 5);
static_assert(sizeof(cdt_ps_info) == 136);
static_assert(offsetof(cdt_ps_info, main_voltage) == 1 && offsetof(cdt_ps_info, capacity_max) == 5);
static_assert(offsetof(cdt_ps_info, capacity_used) == 9 && offsetof(cdt_ps_info, severity) == 17);
static_assert(offsetof(cdt_ps_info, status) == 22 && offsetof(cdt_ps_info, serial) == 67);
static_assert(offsetof(cdt_ps_info, model) == 99 && offsetof(cdt_ps_info, revision) == 131);
static_assert(sizeof(cdt_unit_status) == 13 && offsetof(cdt_unit_status, group) == 8);
static_assert(sizeof(cdt_hot_plug) == 3);
static_assert(sizeof(cdt_conv_summary) == 3 && offsetof(cdt_conv_summary, count) == 2);
static_assert(sizeof(cdt_conv_location) == 6 && offsetof(cdt_conv_location, slot) == 4);
