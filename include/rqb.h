// The Remote Quorell Board's packets and its driver's calls on
// "/dev/vrnhealth/crqd". Packets are little-endian device formats; the
// driver's call record, which carries 32-bit buffer addresses, lives inside
// platform/ (platform/rqbcall.h).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *RQB_NODE = "/dev/vrnhealth/crqd";

// Driver calls.
enum : unsigned long {
    RQB_SENDPKT = 0x5A00,   // one request packet out, its response back
    RQB_RESET = 0x5A02,     // reset the board interface, no argument
    RQB_RELEASE = 0x5A03,   // release the board at the agent's stop, no argument
    RQB_GETSMIF = 0x5A04,   // read the firmware interface words (12-byte response)
    RQB_SETSMIF = 0x5A05,   // write the firmware interface control word (4-byte request)
    RQB_DRIVER_INFO = 0x5A08, // the driver's name, version and date (rqb_driver_info)
};

// Header of every packet (12 bytes). A plain query is only its first 8.
struct rqb_pkt_hdr {
    uint16_t length;     // bytes of the whole packet
    uint16_t seq;        // pass-through sequence number, 0 otherwise
    uint16_t command;    // a response: the request's command | RQB_RESPONSE_BIT, or RQB_ERROR_RESPONSE
    uint16_t reserved;
    uint32_t status;     // of a response: 0 success
};
static_assert(sizeof(rqb_pkt_hdr) == 12);
static_assert(offsetof(rqb_pkt_hdr, seq) == 2);
static_assert(offsetof(rqb_pkt_hdr, command) == 4);
static_assert(offsetof(rqb_pkt_hdr, reserved) == 6);
static_assert(offsetof(rqb_pkt_hdr, status) == 8);

constexpr uint16_t RQB_QUERY_LEN = 8;
constexpr uint16_t RQB_RESPONSE_BIT = 0x8000;
constexpr uint16_t RQB_ERROR_RESPONSE = 0xFFFF;

// Packet commands.
enum : uint16_t {
    RQB_CMD_STATUS = 2,
    RQB_CMD_SET_STATUS = 3,
    RQB_CMD_SERVER_INFO = 4,       // server information (system id at RQB_SYSTEM_ID_OFFSET)
    RQB_CMD_WRITE_SERVER_INFO = 5, // a server information block written back, 12-byte response
    RQB_CMD_COMM_PARMS = 6,        // communication parameters of a class 0 board
    RQB_CMD_ROWAN_COMM_PARMS = 0x37, // communication parameters of a class 1 board
    RQB_CMD_TRAP = 14,
};

// Response to RQB_GETSMIF (12 bytes).
struct rqb_smif_words {
    uint32_t control;
    uint32_t reserved;
    uint32_t capability;
};
static_assert(sizeof(rqb_smif_words) == 12);
static_assert(offsetof(rqb_smif_words, capability) == 8);

// Capability bits: the board class they mark (class 1 wins when both are set).
constexpr uint32_t RQB_CAP_CLASS1 = 0x20000;
constexpr uint32_t RQB_CAP_CLASS0 = 0x10000;
// Control word bits.
constexpr uint32_t RQB_SMIF_BIT = 0x01;
constexpr uint32_t RQB_SNMP_BIT = 0x10;
constexpr uint32_t RQB_RECOVER_BIT = 0x40;

// Status response and set-status request lengths by board class.
constexpr uint16_t RQB_STATUS_LEN[2] = {60, 100};

// Response to RQB_CMD_STATUS as the board sends it: a class 0 board sends
// the first 60 bytes, a class 1 board all 100. Multi-byte fields are
// little-endian; several are not aligned.
struct __attribute__((packed)) rqb_status_pkt {
    rqb_pkt_hdr hdr;
    uint16_t status_word;     // RQB_ST_* bits
    uint8_t reserved14[2];
    uint16_t rom_revision;    // high byte major, low byte minor
    uint32_t rom_date;        // packed time
    uint32_t self_test;       // self-test error bits
    uint8_t reserved26[4];
    uint32_t last_update;     // packed time of the board's last data update (class 0)
    char serial[20];          // board serial number, not always NUL-terminated
    uint16_t battery;         // RQB_BATTERY_* bits, percent charged in bits 0-7
    uint8_t reserved56[4];
    // class 1 only
    uint8_t reserved60[4];
    uint32_t self_test_mask;
    uint8_t model_valid;      // 1: `model` holds the model
    uint8_t model;            // 1 model 4, 0 model 3
    uint8_t reserved70[30];
};
static_assert(sizeof(rqb_status_pkt) == 100);
static_assert(offsetof(rqb_status_pkt, status_word) == 12);
static_assert(offsetof(rqb_status_pkt, rom_revision) == 16);
static_assert(offsetof(rqb_status_pkt, rom_date) == 18);
static_assert(offsetof(rqb_status_pkt, self_test) == 22);
static_assert(offsetof(rqb_status_pkt, last_update) == 30);
static_assert(offsetof(rqb_status_pkt, serial) == 34);
static_assert(offsetof(rqb_status_pkt, battery) == 54);
static_assert(offsetof(rqb_status_pkt, self_test_mask) == 64);
static_assert(offsetof(rqb_status_pkt, model_valid) == 68);
static_assert(offsetof(rqb_status_pkt, model) == 69);

// Status word bits.
enum : uint16_t {
    RQB_ST_BATTERY_ENABLED = 0x0001,
    RQB_ST_ALERTS_ENABLED = 0x0002,
    RQB_ST_ALERTS_PENDING = 0x0004,
    RQB_ST_VIDEO = 0x0008,           // also the virtual power cable of a model 4 board
    RQB_ST_REMOTE_SESSION = 0x0010,
    RQB_ST_KEYBOARD_CABLE = 0x0020,
    RQB_ST_BAD_LOGINS = 0x0040,      // bad logins above the threshold; the agent clears it
    RQB_ST_MOUSE_CABLE = 0x0080,     // model 4 board
    RQB_ST_EVENT_LOG = 0x0200,
};
// Battery word bits.
enum : uint16_t {
    RQB_BATTERY_FAILED = 0x8000,
    RQB_BATTERY_DISCONNECTED = 0x4000,  // the external power cable on a model 4 board
    RQB_BATTERY_PERCENT = 0x00FF,
};

// Offset of the system id (10 bytes, NUL-padded) in a server information
// block; the block's length by board class.
constexpr int RQB_SYSTEM_ID_OFFSET = 62;
constexpr int RQB_SYSTEM_ID_LEN = 10;
constexpr uint16_t RQB_SERVER_INFO_LEN[2] = {362, 386};
// Communication parameters: response lengths by board class and where the
// bad-login threshold (u16) lies in them.
constexpr uint16_t RQB_COMM_PARMS_LEN[2] = {366, 268};
constexpr int RQB_BAD_LOGIN_THRESH_OFFSET[2] = {314, 204};

// Response of RQB_DRIVER_INFO (316 bytes).
struct rqb_driver_info {
    char name[50];            // NUL-terminated
    char version[6];          // NUL-terminated
    uint32_t date;            // bits 0-4 day, 5-8 month, the value >> 9 (low 16 bits) the year
    char description[256];    // NUL-terminated
};
static_assert(sizeof(rqb_driver_info) == 316);
static_assert(offsetof(rqb_driver_info, version) == 50);
static_assert(offsetof(rqb_driver_info, date) == 56);
static_assert(offsetof(rqb_driver_info, description) == 60);

// Fixed part of a trap packet (52 bytes). Each variable follows without
// padding: u32 type, u32 k, u32 v, k u32 sub-identifiers, v value bytes; a
// variable after an odd-length string is therefore unaligned.
constexpr int RQB_ENTERPRISE_LEN = 7;
struct rqb_trap_packet {
    uint16_t length;     // the whole packet, header included
    uint16_t seq;        // 0
    uint16_t command;    // RQB_CMD_TRAP
    uint16_t reserved;   // 0
    uint32_t generic;    // 6, enterprise-specific
    uint32_t specific;   // the trap id
    uint32_t var_count;
    uint32_t enterprise_len;                 // RQB_ENTERPRISE_LEN
    uint32_t enterprise[RQB_ENTERPRISE_LEN]; // 1.3.6.1.4.1.32473
};
static_assert(sizeof(rqb_trap_packet) == 52);
static_assert(offsetof(rqb_trap_packet, command) == offsetof(rqb_pkt_hdr, command));
static_assert(offsetof(rqb_trap_packet, generic) == 8);
static_assert(offsetof(rqb_trap_packet, specific) == 12);
static_assert(offsetof(rqb_trap_packet, var_count) == 16);
static_assert(offsetof(rqb_trap_packet, enterprise_len) == 20);
static_assert(offsetof(rqb_trap_packet, enterprise) == 24);

// Head of one variable in a trap packet.
struct rqb_trap_var {
    uint32_t type;       // ASN.1 tag: 2 INTEGER, 4 OCTET STRING, 6 OBJECT IDENTIFIER
    uint32_t oid_len;    // k
    uint32_t value_len;  // v
};
static_assert(sizeof(rqb_trap_var) == 12);

constexpr int RQB_TRAP_MAX = 4104;  // largest trap packet the board takes
