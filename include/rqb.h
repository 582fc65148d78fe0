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
    RQB_GETPKT = 0x5A01,    // wait for the board's next SNMP pass-through packet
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
    RQB_CMD_EVENT_LOG = 0x0F,      // read the board's event log
    RQB_CMD_NIC_CONFIG = 0x32,     // network adapter configuration (class 1)
    RQB_CMD_NIC_STATS = 0x34,      // network adapter statistics (class 1)
    RQB_CMD_PCMCIA_INFO = 0x36,    // the PC card of a class 1 board
    RQB_CMD_DNS_NAMES = 0x3D,      // DNS names (model 4 boards)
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

// One serial port of a class 0 board's communication parameters. Texts
// are NUL-terminated within their field.
constexpr int RQB_COMM_TEXT_LEN = 42;
struct __attribute__((packed)) rqb_alder_port {
    uint16_t type;            // port type code
    uint16_t line;            // line word: RQB_LINE_* fields
    char modem_reset[RQB_COMM_TEXT_LEN];
    char modem_init[RQB_COMM_TEXT_LEN];
    char dial_prefix[RQB_COMM_TEXT_LEN];
};
static_assert(sizeof(rqb_alder_port) == 130);

// Response to RQB_CMD_COMM_PARMS (class 0, 366 bytes).
struct __attribute__((packed)) rqb_alder_comm_pkt {
    rqb_pkt_hdr hdr;
    rqb_alder_port port[2];
    char port2_init[RQB_COMM_TEXT_LEN];  // port 1 has no port init string
    uint16_t bad_login_thresh;
    uint16_t dialin_flags;    // bit 0 dial-in, 1 dial-back, 2 and 3 non-PPP connections of port 2 and 1
    uint16_t trap_flags;      // bit 0 SNMP trap delivery
    uint16_t page_flags;      // bit 0 page delivery
    uint16_t pager_line;      // pager line word
    uint8_t reserved324[42];
};
static_assert(sizeof(rqb_alder_comm_pkt) == 366);
static_assert(offsetof(rqb_alder_comm_pkt, port) == 12);
static_assert(offsetof(rqb_alder_comm_pkt, port[1]) == 142);
static_assert(offsetof(rqb_alder_comm_pkt, port2_init) == 272);
static_assert(offsetof(rqb_alder_comm_pkt, bad_login_thresh) == 314);
static_assert(offsetof(rqb_alder_comm_pkt, dialin_flags) == 316);
static_assert(offsetof(rqb_alder_comm_pkt, trap_flags) == 318);
static_assert(offsetof(rqb_alder_comm_pkt, page_flags) == 320);
static_assert(offsetof(rqb_alder_comm_pkt, pager_line) == 322);

// Response to RQB_CMD_ROWAN_COMM_PARMS (class 1, 268 bytes): the one port
// of the board's PC card.
struct __attribute__((packed)) rqb_rowan_comm_pkt {
    rqb_pkt_hdr hdr;
    uint16_t type;
    uint16_t line;
    char modem_reset[RQB_COMM_TEXT_LEN];
    char modem_init[62];
    char dial_prefix[RQB_COMM_TEXT_LEN];
    char port_init[RQB_COMM_TEXT_LEN];
    uint16_t bad_login_thresh;
    uint16_t dialback_flags;  // bit 1 dial-back required
    uint16_t pager_line;
    uint8_t reserved210[58];
};
static_assert(sizeof(rqb_rowan_comm_pkt) == 268);
static_assert(offsetof(rqb_rowan_comm_pkt, modem_init) == 58);
static_assert(offsetof(rqb_rowan_comm_pkt, dial_prefix) == 120);
static_assert(offsetof(rqb_rowan_comm_pkt, port_init) == 162);
static_assert(offsetof(rqb_rowan_comm_pkt, bad_login_thresh) == 204);
static_assert(offsetof(rqb_rowan_comm_pkt, dialback_flags) == 206);
static_assert(offsetof(rqb_rowan_comm_pkt, pager_line) == 208);
static_assert(offsetof(rqb_alder_comm_pkt, bad_login_thresh) == RQB_BAD_LOGIN_THRESH_OFFSET[0]);
static_assert(offsetof(rqb_rowan_comm_pkt, bad_login_thresh) == RQB_BAD_LOGIN_THRESH_OFFSET[1]);
static_assert(sizeof(rqb_alder_comm_pkt) == RQB_COMM_PARMS_LEN[0] && sizeof(rqb_rowan_comm_pkt) == RQB_COMM_PARMS_LEN[1]);

// A line word: baud rate in units of 300 (a pager line word has the wider
// field), parity, data bits and stop bits.
constexpr uint16_t RQB_LINE_BAUD_SHIFT = 4;
constexpr uint16_t RQB_LINE_BAUD = 0xF;
constexpr uint16_t RQB_PAGER_LINE_BAUD = 0xFF;
constexpr uint16_t RQB_LINE_PARITY = 0xC;
constexpr uint16_t RQB_LINE_DATA_BITS = 0x2;
constexpr uint16_t RQB_LINE_STOP_BITS = 0x1;
constexpr int RQB_BAUD_UNIT = 300;

// Response to RQB_CMD_PCMCIA_INFO (96 bytes).
struct __attribute__((packed)) rqb_pcmcia_pkt {
    rqb_pkt_hdr hdr;
    uint16_t card_type;       // 2: the card is port 1, 3: port 2, else no port
    uint8_t reserved14[6];
    char model[76];           // NUL-terminated unless it fills the field
};
static_assert(sizeof(rqb_pcmcia_pkt) == 96);
static_assert(offsetof(rqb_pcmcia_pkt, model) == 20);

// Response to RQB_CMD_NIC_CONFIG (276 bytes). Addresses are u32 with the
// least significant byte first.
struct __attribute__((packed)) rqb_nic_config_pkt {
    rqb_pkt_hdr hdr;
    uint8_t reserved12[4];
    uint32_t flags;           // RQB_NIC_ENABLED, RQB_NIC_DHCP
    uint8_t reserved20[3];
    uint8_t condition;
    uint16_t mtu;
    uint8_t mac[6];
    uint32_t ip;
    uint32_t mask;
    uint32_t gateway;
    uint8_t reserved44[4];
    char host_name[50];
    char model[178];
};
static_assert(sizeof(rqb_nic_config_pkt) == 276);
static_assert(offsetof(rqb_nic_config_pkt, flags) == 16);
static_assert(offsetof(rqb_nic_config_pkt, condition) == 23);
static_assert(offsetof(rqb_nic_config_pkt, mtu) == 24);
static_assert(offsetof(rqb_nic_config_pkt, mac) == 26);
static_assert(offsetof(rqb_nic_config_pkt, ip) == 32);
static_assert(offsetof(rqb_nic_config_pkt, mask) == 36);
static_assert(offsetof(rqb_nic_config_pkt, gateway) == 40);
static_assert(offsetof(rqb_nic_config_pkt, host_name) == 48);
static_assert(offsetof(rqb_nic_config_pkt, model) == 98);
constexpr uint32_t RQB_NIC_ENABLED = 0x1;
constexpr uint32_t RQB_NIC_DHCP = 0x2;

// Response to RQB_CMD_DNS_NAMES (348 bytes).
struct __attribute__((packed)) rqb_dns_pkt {
    rqb_pkt_hdr hdr;
    uint32_t flags;           // RQB_DNS_DHCP
    uint8_t reserved16[76];
    char domain_name[256];
};
static_assert(sizeof(rqb_dns_pkt) == 348);
static_assert(offsetof(rqb_dns_pkt, domain_name) == 92);
constexpr uint32_t RQB_DNS_DHCP = 0x1;

// Response to RQB_CMD_NIC_STATS (156 bytes). The board may answer it with
// status RQB_NIC_STATS_ACCEPTED, which counts as success.
struct __attribute__((packed)) rqb_nic_stats_pkt {
    rqb_pkt_hdr hdr;
    uint32_t speed;
    uint8_t reserved16[3];
    uint8_t duplex;           // nonzero: full duplex
    uint8_t reserved20[24];
    uint32_t xmit_bytes;
    uint8_t reserved48[4];
    uint32_t xmit_total, xmit_unicast, xmit_non_unicast, xmit_discard, xmit_error, xmit_queue;
    uint8_t reserved76[24];
    uint32_t recv_bytes;
    uint8_t reserved104[4];
    uint32_t recv_total, recv_unicast, recv_non_unicast, recv_discard, recv_error, recv_unknown;
    uint8_t reserved132[24];
};
static_assert(sizeof(rqb_nic_stats_pkt) == 156);
static_assert(offsetof(rqb_nic_stats_pkt, duplex) == 19);
static_assert(offsetof(rqb_nic_stats_pkt, xmit_bytes) == 44);
static_assert(offsetof(rqb_nic_stats_pkt, xmit_total) == 52);
static_assert(offsetof(rqb_nic_stats_pkt, xmit_queue) == 72);
static_assert(offsetof(rqb_nic_stats_pkt, recv_bytes) == 100);
static_assert(offsetof(rqb_nic_stats_pkt, recv_total) == 108);
static_assert(offsetof(rqb_nic_stats_pkt, recv_unknown) == 128);
constexpr uint32_t RQB_NIC_STATS_ACCEPTED = 62;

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

// Request of RQB_CMD_EVENT_LOG (14 bytes): how many entries are wanted.
struct __attribute__((packed)) rqb_event_query {
    uint16_t length;     // 14
    uint16_t seq;        // 0
    uint16_t command;    // RQB_CMD_EVENT_LOG
    uint16_t reserved;   // 0
    uint32_t marker;     // 0xFFFFFFFF
    uint16_t wanted;
};
static_assert(sizeof(rqb_event_query) == 14);
static_assert(offsetof(rqb_event_query, marker) == 8);
static_assert(offsetof(rqb_event_query, wanted) == 12);

// One entry of the event log's response; the entries start at
// RQB_EVENT_FIRST, after the header and the log's entry count (u16 at 12).
constexpr int RQB_EVENT_TEXT_LEN = 100;
struct rqb_event_entry {
    uint32_t number;
    uint32_t time;       // packed time
    char text[RQB_EVENT_TEXT_LEN];  // NUL-terminated
};
static_assert(sizeof(rqb_event_entry) == 108);
static_assert(offsetof(rqb_event_entry, text) == 8);
constexpr int RQB_EVENT_COUNT_OFFSET = 12;
constexpr int RQB_EVENT_FIRST = 16;
// The response length travels in 16 bits: one read holds at most this many.
constexpr int RQB_EVENT_MAX = (0xFFFF - RQB_EVENT_FIRST) / int(sizeof(rqb_event_entry));
static_assert(RQB_EVENT_MAX == 606);

// SNMP pass-through. A packet fetched with RQB_GETPKT is the first 8 bytes
// of the header (total length, the board's sequence number, command) and an
// SNMP message of total length - 8 bytes. The answer goes down with
// RQB_SENDPKT: a whole header with command RQB_CMD_PASS_ANSWER, the board's
// sequence number and a status (0: the daemon's answer follows;
// RQB_PASS_FAILED: the board's own message follows), then the message.
constexpr uint16_t RQB_PASS_MSG_MAX = 4096;
constexpr uint16_t RQB_PASS_PKT_LEN = RQB_QUERY_LEN + RQB_PASS_MSG_MAX;
constexpr uint16_t RQB_PASS_ANSWER_LEN = sizeof(rqb_pkt_hdr) + RQB_PASS_MSG_MAX;
static_assert(RQB_PASS_PKT_LEN == 4104 && RQB_PASS_ANSWER_LEN == 4108);
constexpr uint16_t RQB_CMD_PASS_ANSWER = 0x800D;
constexpr uint32_t RQB_PASS_FAILED = 0xFFFFFFFF;
