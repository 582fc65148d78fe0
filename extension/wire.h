// The datagrams exchanged with the Peer Managers (`ext_datagram`), as plain
// values. The record is read and written in wire.cpp alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ext_datagram.h"

namespace ext {

using Oid = std::vector<uint32_t>;
using Bytes = std::vector<unsigned char>;

constexpr size_t MAX_OID = EXT_MAX_OID;    // sub-identifiers a datagram carries
constexpr size_t MAX_DATA = EXT_MAX_DATA;  // bytes of an octet value

// A request to a Peer Manager.
struct Request {
    uint32_t kind = 0;
    Oid oid;              // at most MAX_OID sub-identifiers
    int32_t integer = 0;  // value of an integer SET
    Bytes data;           // value of an octet or OID SET, at most MAX_DATA bytes
    uint32_t data_len = 0;  // the value's length, sent in every case
    uint32_t value_type = EXT_VAL_ERROR;  // of a SET: the type the manager sent (EXT_VAL_*)
};

// What a Peer Manager may send.
struct Registration {
    std::string name;
    uint32_t port = 0;  // where its requests go
    uint32_t group = 0;
    uint32_t pid = 0;
};

struct Reply {
    Oid oid;
    uint32_t value_type = EXT_VAL_ERROR;
    int32_t integer = 0;
    Bytes data;
};

struct Incoming {
    uint8_t code = 0;
    uint32_t group = 0;  // of an unregistration
    Registration reg;    // of a registration
    Reply reply;         // of a reply
};

// A record of `code` with every other byte 0.
ext_datagram blank_datagram(uint8_t code);

// The wire form of a request, and of the call that makes Peer Managers
// register again.
Bytes encode_request(const Request &req);
Bytes encode_reregister();

// An OBJECT IDENTIFIER value in `data`: 32-bit little-endian words.
Bytes words_to_bytes(const Oid &words);
Oid bytes_to_words(const Bytes &bytes);  // a partial last word is dropped

// Reads a received datagram. False for one that has no defined form: shorter
// than the record, or a reply whose counts exceed its fields (or whose OID
// value is not whole sub-identifiers).
bool decode(std::span<const unsigned char> datagram, Incoming &out);

}  // namespace ext
