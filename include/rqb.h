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
    RQB_GETSMIF = 0x5A04,   // read the firmware interface words (12-byte response)
    RQB_SETSMIF = 0x5A05,   // write the firmware interface control word (4-byte request)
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
