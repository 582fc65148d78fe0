// The fixed-size datagram exchanged with the SNMP daemon's extension over
// UDP on the loopback address, the same record in both directions.
#pragma once

#include <cstddef>
#include <cstdint>

// Datagram codes.
enum : uint8_t {
    EXT_REGISTER = 1,      // Peer Manager -> extension: serve one MIB group
    EXT_UNREGISTER = 2,    // Peer Manager -> extension: group at byte 8
    EXT_REPLY = 8,         // Peer Manager -> extension: answer to a request
    EXT_REQUEST = 135,     // extension -> Peer Manager
    EXT_REREGISTER = 138,  // extension -> Peer Manager: register every group again
};

// Request kinds (`kind` of an EXT_REQUEST).
enum : uint32_t {
    EXT_KIND_GET = 1,
    EXT_KIND_GETNEXT = 2,
    EXT_KIND_SET = 13,
    EXT_KIND_DISCARD = 14,  // drop the pending sets
};

// Reply value types (`value_type` of an EXT_REPLY). A SET request states in
// its own `value_type` what the manager sent, in the same codes: INTEGER 1,
// OCTET STRING 2, OBJECT IDENTIFIER 3, Counter32 and Gauge32 alike 6; 0
// states nothing (the value is then taken as the object's item type says).
enum : uint32_t {
    EXT_VAL_ERROR = 0,    // the request has no answer
    EXT_VAL_INTEGER = 1,  // `integer`
    EXT_VAL_OCTETS = 2,   // `data`, `data_len`
    EXT_VAL_OID = 3,      // `data` holds u32 sub-identifiers, data_len = 4 * count
    EXT_VAL_COUNTER = 6,  // `integer` holds the unsigned value
};

// Why a SET failed: `integer` of its error reply. Every other error reply
// carries 0.
enum : int32_t {
    EXT_SET_FAILED = 0,      // refused or not carried out by the agent, or no such object
    EXT_SET_WRONG_TYPE = 1,  // the value's type is not one the object's item takes
};

constexpr int EXT_DATAGRAM_SIZE = 404;
constexpr int EXT_MAX_OID = 30;
constexpr int EXT_MAX_DATA = 256;
constexpr int EXT_NAME_LEN = 84;  // registering name field, NUL included
constexpr int EXT_RECV_BUFFER = 1500;
constexpr uint16_t EXT_DEFAULT_BASE_PORT = 25375;

// Fields of a registration, laid over bytes 8..103 of the datagram.
struct ext_register_fields {
    char name[EXT_NAME_LEN];  // registering name (the Peer Manager's mailbox name)
    uint32_t port;            // the Peer Manager's own port, host byte order
    uint32_t group;           // MIB group being registered
    uint32_t pid;             // process id of the Peer Manager
};

struct ext_datagram {
    uint8_t code;
    uint8_t unused[7];
    union {
        struct {
            uint32_t kind;  // request kind; group id (unregister); 0 in replies
            uint32_t oid[EXT_MAX_OID];
            uint32_t oid_len;
            int32_t integer;
            unsigned char data[EXT_MAX_DATA];
            uint32_t data_len;
            uint32_t value_type;
        } v;
        ext_register_fields reg;
    };
};

static_assert(sizeof(ext_datagram) == EXT_DATAGRAM_SIZE);
static_assert(offsetof(ext_datagram, code) == 0);
static_assert(offsetof(ext_datagram, v.kind) == 8);
static_assert(offsetof(ext_datagram, v.oid) == 12);
static_assert(offsetof(ext_datagram, v.oid_len) == 132);
static_assert(offsetof(ext_datagram, v.integer) == 136);
static_assert(offsetof(ext_datagram, v.data) == 140);
static_assert(offsetof(ext_datagram, v.data_len) == 396);
static_assert(offsetof(ext_datagram, v.value_type) == 400);
static_assert(offsetof(ext_datagram, reg.name) == 8);
static_assert(offsetof(ext_datagram, reg.port) == 92);
static_assert(offsetof(ext_datagram, reg.group) == 96);
static_assert(offsetof(ext_datagram, reg.pid) == 100);
