#include "extension/wire.h"

#include <cstring>

namespace ext {

namespace {

// Field offsets of the record; replaced by the shared declaration once it is
// in include/.
constexpr size_t SIZE = 404;
constexpr size_t AT_CODE = 0, AT_KIND = 8, AT_OID = 12, AT_OID_LEN = 132, AT_INTEGER = 136,
                 AT_DATA = 140, AT_DATA_LEN = 396, AT_VALUE_TYPE = 400;
constexpr size_t AT_NAME = 8, NAME_LEN = 84, AT_PORT = 92, AT_GROUP = 96, AT_PID = 100;

uint32_t get32(const unsigned char *p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

void put32(Bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

Bytes encode_request(const Request &req) {
    Bytes b(SIZE, 0);
    b[AT_CODE] = CODE_REQUEST;
    put32(b, AT_KIND, req.kind);
    size_t n = std::min(req.oid.size(), MAX_OID);
    for (size_t i = 0; i < n; ++i) put32(b, AT_OID + 4 * i, req.oid[i]);
    put32(b, AT_OID_LEN, static_cast<uint32_t>(n));
    put32(b, AT_INTEGER, static_cast<uint32_t>(req.integer));
    size_t d = std::min(req.data.size(), MAX_DATA);
    std::memcpy(b.data() + AT_DATA, req.data.data(), d);
    put32(b, AT_DATA_LEN, req.data_len);
    return b;
}

Bytes words_to_bytes(const Oid &words) {
    Bytes b(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) put32(b, 4 * i, words[i]);
    return b;
}

Oid bytes_to_words(const Bytes &bytes) {
    Oid words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = get32(bytes.data(), 4 * i);
    return words;
}

Bytes encode_reregister() {
    Bytes b(SIZE, 0);
    b[AT_CODE] = CODE_REREGISTER;
    return b;
}

bool decode(std::span<const unsigned char> datagram, Incoming &out) {
    if (datagram.size() < SIZE) return false;
    const unsigned char *p = datagram.data();
    out = Incoming{};
    out.code = p[AT_CODE];
    switch (out.code) {
    case CODE_REGISTER: {
        const char *name = reinterpret_cast<const char *>(p + AT_NAME);
        out.reg.name.assign(name, strnlen(name, NAME_LEN));
        out.reg.port = get32(p, AT_PORT);
        out.reg.group = get32(p, AT_GROUP);
        out.reg.pid = get32(p, AT_PID);
        return true;
    }
    case CODE_UNREGISTER:
        out.group = get32(p, AT_KIND);
        return true;
    case CODE_REPLY: {
        Reply &r = out.reply;
        uint32_t oid_len = get32(p, AT_OID_LEN);
        uint32_t data_len = get32(p, AT_DATA_LEN);
        if (oid_len > MAX_OID || data_len > MAX_DATA) return false;
        r.value_type = get32(p, AT_VALUE_TYPE);
        if (r.value_type == VAL_OID && data_len % 4 != 0) return false;
        r.oid.resize(oid_len);
        for (uint32_t i = 0; i < oid_len; ++i) r.oid[i] = get32(p, AT_OID + 4 * i);
        r.integer = static_cast<int32_t>(get32(p, AT_INTEGER));
        r.data.assign(p + AT_DATA, p + AT_DATA + data_len);
        return true;
    }
    default:
        return true;  // a code the module does not act on; the caller ignores it
    }
}

}  // namespace ext
