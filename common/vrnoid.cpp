// OID, octet string and value records, and the MIB keyword codes.
#include "common/vrnoid.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One row of a keyword table. A null `name` marks a keyword that can be looked up but has no form
// to write back.
struct keyword {
    const char *word;   // as written in the MIB definition table
    const char *name;   // as written back
};

// Row order must follow the VRN_SYN_ codes in the header, since a code is the row's position plus
// 1: "DisplayString" is the third row and so gives 3. A row added or moved here needs the same
// change in the enum.
const keyword syntax_words[] = {
    {"Aggregate", "AGGREGATE"},         {"Counter", "COUNTER"},
    {"DisplayString", "DISPLAYSTRING"}, {"Gauge", "GAUGE"},
    {"INTEGER", "INTEGER"},             {"IpAddress", "IPADDRESS"},
    {"NetworkAddress", "NETWORKADDRESS"}, {"ObjectID", "OBJECTID"},
    {"OctetString", "OCTETSTRING"},     {"PhysAddress", "PHYSADDRESS"},
    {"TimeTicks", "TIMETICKS"},
};
const keyword access_words[] = {
    {"not-accessible", "NOT-ACCESSIBLE"}, {"read-only", "READ-ONLY"},
    {"read-write", "READ-WRITE"},
};
const keyword status_words[] = {{"deprecated", nullptr}, {"mandatory", nullptr}};

// Codes are positions + 1.
template <size_t N>
int code_of(const keyword (&table)[N], const char *word) {
    if (!word) return 0;
    for (size_t i = 0; i < N; ++i)
        if (strcasecmp(table[i].word, word) == 0) return static_cast<int>(i) + 1;
    return 0;
}

template <size_t N>
const char *name_of(const keyword (&table)[N], int code) {
    // The range is checked before the table is indexed, so the 0 that code_of gives for an unknown
    // word comes back as "UNKNOWN".
    if (code < 1 || code > static_cast<int>(N) || !table[code - 1].name) return "UNKNOWN";
    return table[code - 1].name;
}

constexpr char ENTERPRISES[] = "enterprises";
constexpr size_t ENTERPRISES_LEN = sizeof ENTERPRISES - 1;

}  // namespace

// Copies `ids`, so the caller keeps its own array and releases the result with vrn_free_oid. The
// count limit comes from the 16-bit `len`.
vrn_oid *vrn_make_oid(const uint32_t *ids, int count) {
    if (count < 0 || count > INT16_MAX) return nullptr;
    auto *oid = static_cast<vrn_oid *>(std::malloc(sizeof(vrn_oid)));
    if (!oid) return nullptr;
    oid->len = static_cast<int16_t>(count);
    // An empty OID still gets room for one element, because malloc(0) may return null and would
    // then look like a failed allocation.
    oid->ids = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * (count ? count : 1)));
    if (!oid->ids) {
        std::free(oid);
        return nullptr;
    }
    if (count) std::memcpy(oid->ids, ids, sizeof(uint32_t) * count);
    return oid;
}

vrn_oid *vrn_make_oid_from_dot(const char *text) {
    if (!text) return nullptr;
    std::string dotted = text;
    // Only the leading word is replaced: "enterprises.9.2" becomes "1.3.6.1.4.1.9.2".
    if (dotted.size() >= ENTERPRISES_LEN &&
        strncasecmp(dotted.c_str(), ENTERPRISES, ENTERPRISES_LEN) == 0)
        dotted = "1.3.6.1.4.1" + dotted.substr(ENTERPRISES_LEN);
    // There is one component more than there are dots, so an empty text gives a single component,
    // 0.
    size_t count = 1;
    for (char c : dotted) count += c == '.';
    if (count > INT16_MAX) return nullptr;
    uint32_t *ids = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * count));
    if (!ids) return nullptr;
    const char *p = dotted.c_str();
    for (size_t i = 0; i < count; ++i) {
        // strtoll stops at the dot and is wide enough for 4294967295. A component without digits
        // gives 0, so "1..3" becomes 1, 0, 3.
        ids[i] = static_cast<uint32_t>(std::strtoll(p, nullptr, 10));
        const char *dot = std::strchr(p, '.');
        p = dot ? dot + 1 : p + std::strlen(p);
    }
    // vrn_make_oid takes its own copy, so the working array is freed whether or not that call
    // succeeded.
    vrn_oid *oid = vrn_make_oid(ids, static_cast<int>(count));
    std::free(ids);
    return oid;
}

vrn_oid *vrn_copy_oid(const vrn_oid *oid) {
    return oid ? vrn_make_oid(oid->ids, oid->len) : nullptr;
}

void vrn_oid_to_dot(const vrn_oid *oid, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!oid) return;
    size_t used = 0;
    // snprintf returns the length it wanted, so `used` can pass `size`, and this test then ends
    // the loop. With size 6, the OID 1.3.600 comes out as "1.3.6": a cut can leave a shorter
    // number that looks complete.
    for (int i = 0; i < oid->len && used + 1 < size; ++i) {
        int n = std::snprintf(out + used, size - used, i ? ".%u" : "%u", oid->ids[i]);
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
}

void vrn_free_oid(vrn_oid *oid) {
    if (!oid) return;
    std::free(oid->ids);
    std::free(oid);
}

// A null OID compares like an empty one. Numbers decide, not text, so 1.9 sorts before 1.10, and
// 1.3 sorts before 1.3.6.
int vrn_oid_compare(const vrn_oid *a, const vrn_oid *b) {
    int alen = a ? a->len : 0, blen = b ? b->len : 0;
    int common = alen < blen ? alen : blen;
    for (int i = 0; i < common; ++i) {
        if (a->ids[i] > b->ids[i]) return 1;
        if (a->ids[i] < b->ids[i]) return -1;
    }
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

int vrn_syntax_from_name(const char *word) { return code_of(syntax_words, word); }
int vrn_access_from_name(const char *word) { return code_of(access_words, word); }
int vrn_status_from_name(const char *word) { return code_of(status_words, word); }
const char *vrn_syntax_name(int code) { return name_of(syntax_words, code); }
const char *vrn_access_name(int code) { return name_of(access_words, code); }

// The data may contain zero bytes, so `len` is the real length; the NUL added behind it is not
// counted. Null `bytes` are accepted only with a length of 0.
vrn_octet *vrn_make_octetstring(const void *bytes, int len) {
    if (len < 0 || (len > 0 && !bytes)) return nullptr;
    auto *o = static_cast<vrn_octet *>(std::malloc(sizeof(vrn_octet)));
    if (!o) return nullptr;
    o->bytes = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(len) + 1));
    if (!o->bytes) {
        std::free(o);
        return nullptr;
    }
    if (len) std::memcpy(o->bytes, bytes, static_cast<size_t>(len));
    o->bytes[len] = '\0';
    o->len = len;
    return o;
}

vrn_octet *vrn_make_octet_from_text(const char *text) {
    if (!text) return nullptr;
    size_t len = std::strlen(text);
    if (len > INT32_MAX - 1) return nullptr;
    return vrn_make_octetstring(text, static_cast<int>(len));
}

void vrn_free_octet(vrn_octet *octet) {
    if (!octet) return;
    std::free(octet->bytes);
    std::free(octet);
}

// calloc leaves `octets` null, so a value can go to vrn_free_value before anything has been stored
// in it.
vrn_value *vrn_make_value() {
    return static_cast<vrn_value *>(std::calloc(1, sizeof(vrn_value)));
}

void vrn_free_value(vrn_value *value) {
    if (!value) return;
    // The octet string goes with its value, so it must not be shared between two values or freed
    // separately while still attached.
    vrn_free_octet(value->octets);
    std::free(value);
}
