/*
 * Converts between plain request and reply values and the fixed-size ext_datagram record. Encoders
 * fill a zeroed record and return its whole memory as bytes, while decode copies incoming bytes
 * into a record and takes the fields its code calls for. Integers keep the host's byte order, as
 * nothing here swaps them.
 */
#include "extension/wire.h"

#include <algorithm>
#include <cstring>

namespace ext {

namespace {

byte_vec bytes_of(const ext_datagram &d) {
    const auto *p = reinterpret_cast<const unsigned char *>(&d);
    return byte_vec(p, p + sizeof d);
}

}  // namespace

ext_datagram blank_datagram(uint8_t code) {
    ext_datagram d;
    // Clears unused fields too, since bytes_of copies out the whole record.
    std::memset(&d, 0, sizeof d);
    d.code = code;
    return d;
}

byte_vec encode_request(const peer_request &req) {
    ext_datagram d = blank_datagram(EXT_REQUEST);
    d.v.kind = req.kind;
    size_t n = std::min(req.oid.size(), MAX_OID);
    std::copy_n(req.oid.begin(), n, d.v.oid);
    d.v.oid_len = static_cast<uint32_t>(n);
    d.v.integer = req.integer;
    std::copy_n(req.data.begin(), std::min(req.data.size(), MAX_DATA), d.v.data);
    d.v.data_len = req.data_len;
    d.v.value_type = req.value_type;
    return bytes_of(d);
}

byte_vec encode_reregister() { return bytes_of(blank_datagram(EXT_REREGISTER)); }

byte_vec words_to_bytes(const oid_vec &words) {
    byte_vec b(4 * words.size());
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!words.empty()) std::memcpy(b.data(), words.data(), b.size());
    return b;
}

oid_vec bytes_to_words(const byte_vec &bytes) {
    oid_vec words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), 4 * words.size());
    return words;
}

bool decode(std::span<const unsigned char> datagram, peer_incoming &out) {
    // Longer datagrams pass, and their extra bytes are ignored.
    if (datagram.size() < sizeof(ext_datagram)) return false;
    ext_datagram d;
    std::memcpy(&d, datagram.data(), sizeof d);
    out = peer_incoming{};
    out.code = d.code;
    switch (d.code) {
    case EXT_REGISTER:
        // A name may fill all 84 bytes without a NUL, so the search stops at the field's end.
        out.reg.name.assign(d.reg.name, strnlen(d.reg.name, sizeof d.reg.name));
        out.reg.port = d.reg.port;
        out.reg.group = d.reg.group;
        out.reg.pid = d.reg.pid;
        return true;
    case EXT_UNREGISTER:
        out.group = d.v.kind;
        return true;
    case EXT_REPLY: {
        // The counts come from the sender and bound the copies below; larger ones would read past
        // the record's arrays.
        if (d.v.oid_len > MAX_OID || d.v.data_len > MAX_DATA) return false;
        if (d.v.value_type == EXT_VAL_OID && d.v.data_len % 4 != 0) return false;
        peer_reply &r = out.reply;
        r.oid.assign(d.v.oid, d.v.oid + d.v.oid_len);
        r.value_type = d.v.value_type;
        r.integer = d.v.integer;
        r.data.assign(d.v.data, d.v.data + d.v.data_len);
        return true;
    }
    default:
        return true;  // a code the module does not act on; the caller ignores it
    }
}

}  // namespace ext
