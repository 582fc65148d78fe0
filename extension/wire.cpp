#include "extension/wire.h"

#include <algorithm>
#include <cstring>

namespace ext {

namespace {

Bytes bytes_of(const ext_datagram &d) {
    const auto *p = reinterpret_cast<const unsigned char *>(&d);
    return Bytes(p, p + sizeof d);
}

}  // namespace

ext_datagram blank_datagram(uint8_t code) {
    ext_datagram d;
    std::memset(&d, 0, sizeof d);
    d.code = code;
    return d;
}

Bytes encode_request(const Request &req) {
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

Bytes encode_reregister() { return bytes_of(blank_datagram(EXT_REREGISTER)); }

Bytes words_to_bytes(const Oid &words) {
    Bytes b(4 * words.size());
    if (!words.empty()) std::memcpy(b.data(), words.data(), b.size());
    return b;
}

Oid bytes_to_words(const Bytes &bytes) {
    Oid words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), 4 * words.size());
    return words;
}

bool decode(std::span<const unsigned char> datagram, Incoming &out) {
    if (datagram.size() < sizeof(ext_datagram)) return false;
    ext_datagram d;
    std::memcpy(&d, datagram.data(), sizeof d);
    out = Incoming{};
    out.code = d.code;
    switch (d.code) {
    case EXT_REGISTER:
        out.reg.name.assign(d.reg.name, strnlen(d.reg.name, sizeof d.reg.name));
        out.reg.port = d.reg.port;
        out.reg.group = d.reg.group;
        out.reg.pid = d.reg.pid;
        return true;
    case EXT_UNREGISTER:
        out.group = d.v.kind;
        return true;
    case EXT_REPLY: {
        if (d.v.oid_len > MAX_OID || d.v.data_len > MAX_DATA) return false;
        if (d.v.value_type == EXT_VAL_OID && d.v.data_len % 4 != 0) return false;
        Reply &r = out.reply;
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
