// Request datagrams to the Peer Manager program and its replies, as tests
// of its request dispatch compare them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ext_datagram.h"
#include "peer_harness.h"
#include "registry_files.h"

struct request {
    uint32_t kind;
    std::string oid;
    int32_t integer = 0;
    std::string data{};
    int data_len = -1;  // -1: the data's length
    uint32_t value_type = EXT_VAL_ERROR;  // of a SET: the type the manager sent; 0 states none
};

// A reply as the tests compare it.
struct answer {
    uint32_t type;
    std::string oid;
    int32_t integer;
    std::string data;  // data_len bytes (for INTEGER and Counter: empty)
    uint32_t data_len;
    bool operator==(const answer &) const = default;
};
inline std::ostream &operator<<(std::ostream &o, const answer &a) {
    o << "{type " << a.type << ", oid " << a.oid << ", integer " << a.integer << ", data_len " << a.data_len
      << ", data";
    for (unsigned char c : a.data) o << ' ' << static_cast<int>(c);
    return o << "}";
}

inline const answer ERROR_REPLY{EXT_VAL_ERROR, "", EXT_SET_FAILED, "", 0};
// The error reply of a SET whose value's type the object's item does not take.
inline const answer WRONG_TYPE_REPLY{EXT_VAL_ERROR, "", EXT_SET_WRONG_TYPE, "", 0};

inline answer integer_answer(uint32_t type, const std::string &oid, int32_t v, uint32_t data_len = 4) {
    return {type, oid, v, "", data_len};
}
inline answer octets_answer(uint32_t type, const std::string &oid, const std::string &bytes) {
    return {type, oid, 0, bytes, static_cast<uint32_t>(bytes.size())};
}
// The bytes of sub-identifiers as an OID reply carries them.
inline std::string oid_bytes(const std::string &dotted_oid) {
    std::vector<uint32_t> ids = oid_ids(dotted_oid);
    return std::string(reinterpret_cast<const char *>(ids.data()), 4 * ids.size());
}

// The reply value type of an item type.
inline uint32_t wire_type(uint8_t item_type) {
    switch (item_type) {
    case UNSIGNED: return EXT_VAL_COUNTER;
    case SIGNED: return EXT_VAL_INTEGER;
    case OID: return EXT_VAL_OID;
    default: return EXT_VAL_OCTETS;
    }
}

// Sends the request datagram to the Peer Manager.
inline void send_request(peer_rig &rig, const request &r) {
    ext_datagram dg{};
    dg.code = EXT_REQUEST;
    dg.v.kind = r.kind;
    std::vector<uint32_t> ids = r.oid.empty() ? std::vector<uint32_t>{} : oid_ids(r.oid);
    std::copy(ids.begin(), ids.end(), dg.v.oid);
    dg.v.oid_len = static_cast<uint32_t>(ids.size());
    dg.v.integer = r.integer;
    std::memcpy(dg.v.data, r.data.data(), r.data.size());
    dg.v.data_len = r.data_len < 0 ? static_cast<uint32_t>(r.data.size()) : static_cast<uint32_t>(r.data_len);
    dg.v.value_type = r.value_type;
    rig.ext.send(dg, own_port(rig.base));
}

// The next reply, checked for its shape; nullopt when none came in time.
inline std::optional<answer> read_reply(peer_rig &rig, std::chrono::milliseconds wait = 5s) {
    auto got = rig.ext.recv(wait);
    if (!got) return std::nullopt;
    const ext_datagram &a = got->dg;
    EXPECT_EQ(got->len, EXT_DATAGRAM_SIZE);
    EXPECT_EQ(a.code, EXT_REPLY);
    EXPECT_LE(a.v.oid_len, static_cast<uint32_t>(EXT_MAX_OID));
    EXPECT_LE(a.v.data_len, static_cast<uint32_t>(EXT_MAX_DATA));
    answer out{a.v.value_type, dotted(a.v.oid, std::min<uint32_t>(a.v.oid_len, EXT_MAX_OID)), 0, "", a.v.data_len};
    // The error reply tells in `integer` why a SET failed.
    if (a.v.value_type == EXT_VAL_INTEGER || a.v.value_type == EXT_VAL_COUNTER || a.v.value_type == EXT_VAL_ERROR)
        out.integer = a.v.integer;
    else
        out.data.assign(reinterpret_cast<const char *>(a.v.data), std::min<uint32_t>(a.v.data_len, EXT_MAX_DATA));
    if (a.v.value_type == EXT_VAL_ERROR) {
        EXPECT_EQ(a.v.oid[0], 0u) << "the error reply names no OID";
    }
    return out;
}

inline std::optional<answer> ask(peer_rig &rig, const request &r, std::chrono::milliseconds wait = 5s) {
    send_request(rig, r);
    return read_reply(rig, wait);
}

inline answer get(peer_rig &rig, const std::string &oid) {
    auto a = ask(rig, {EXT_KIND_GET, oid});
    return a ? *a : answer{99, "no reply", 0, "", 0};
}
inline answer getnext(peer_rig &rig, const std::string &oid) {
    auto a = ask(rig, {EXT_KIND_GETNEXT, oid});
    return a ? *a : answer{99, "no reply", 0, "", 0};
}

