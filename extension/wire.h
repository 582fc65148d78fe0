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

using oid_vec = std::vector<uint32_t>;
using byte_vec = std::vector<unsigned char>;

constexpr size_t MAX_OID = EXT_MAX_OID;    // sub-identifiers a datagram carries
constexpr size_t MAX_DATA = EXT_MAX_DATA;  // bytes of an octet value

// A request to a Peer Manager.
struct peer_request {
    uint32_t kind = 0;
    oid_vec oid;              // at most MAX_OID sub-identifiers
    int32_t integer = 0;  // value of an integer SET
    byte_vec data;           // value of an octet or OID SET, at most MAX_DATA bytes
    uint32_t data_len = 0;  // the value's length, sent in every case
    uint32_t value_type = EXT_VAL_ERROR;  // of a SET: the type the manager sent (EXT_VAL_*)
};

// What a Peer Manager may send.
struct peer_registration {
    std::string name;
    uint32_t port = 0;  // where its requests go
    uint32_t group = 0;
    uint32_t pid = 0;
};

struct peer_reply {
    oid_vec oid;
    uint32_t value_type = EXT_VAL_ERROR;
    int32_t integer = 0;
    byte_vec data;
};

struct peer_incoming {
    uint8_t code = 0;
    uint32_t group = 0;  // of an unregistration
    peer_registration reg;    // of a registration
    peer_reply reply;         // of a reply
};

// A record of `code` with every other byte 0.
ext_datagram blank_datagram(uint8_t code);

// The wire form of a request, and of the call that makes Peer Managers
// register again.
byte_vec encode_request(const peer_request &req);
byte_vec encode_reregister();

// An OBJECT IDENTIFIER value in `data`: 32-bit little-endian words.
byte_vec words_to_bytes(const oid_vec &words);
oid_vec bytes_to_words(const byte_vec &bytes);  // a partial last word is dropped

// Reads a received datagram. False for one that has no defined form: shorter
// than the record, or a reply whose counts exceed its fields (or whose OID
// value is not whole sub-identifiers).
bool decode(std::span<const unsigned char> datagram, peer_incoming &out);

}  // namespace ext
