/*
 * Converts an item's stored bytes into the type letter and text that snmp_add_var parses.
 * item_trap_value picks the converter by item type; each returns a malloc'ed string, or null when
 * memory runs out, which becomes TRAP_VALUE_NO_MEMORY.
 */
#include "peer/traps/trapvars.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char ENTERPRISES[] = "enterprises";
constexpr const char ENTERPRISES_DOTTED[] = ".1.3.6.1.4.1";

// Bytes of the item's value that may be read.
size_t readable(const mib_item *item) { return item->max_size > item->cur_len ? item->max_size : item->cur_len; }

uint32_t word_of(const mib_item *item) {
    uint32_t w = 0;
    // Copies at most 4 bytes; for a shorter value the rest of the word stays 0.
    std::memcpy(&w, item_value(item), readable(item) < sizeof w ? readable(item) : sizeof w);
    return w;
}

char *number(uint32_t w, bool is_signed) {
    // Fits the longest case, "-2147483648": 11 characters and the NUL.
    char t[12];
    if (is_signed) std::snprintf(t, sizeof t, "%d", int32_t(w));
    else std::snprintf(t, sizeof t, "%u", w);
    return strdup(t);
}

char *hex_of(const mib_item *item) {
    const auto *b = static_cast<const unsigned char *>(item_value(item));
    // Two digits per byte and the NUL: bytes 0A FF give "0AFF", and an empty value gives "".
    char *t = static_cast<char *>(std::malloc(2 * size_t(item->cur_len) + 1));
    if (!t) return nullptr;
    t[0] = '\0';
    for (unsigned i = 0; i < item->cur_len; ++i) std::snprintf(t + 2 * i, 3, "%02X", b[i]);
    return t;
}

// The value's text; for an OID item a leading "enterprises" becomes its
// dotted form.
char *text_of(const mib_item *item, bool oid) {
    const char *v = static_cast<const char *>(item_value(item));
    size_t n = strnlen(v, readable(item));
    const size_t e = sizeof ENTERPRISES - 1;
    // The word must end the value or be followed by a dot, so "enterprises.5" becomes
    // ".1.3.6.1.4.1.5" while "enterprisesX" stays as it is. The dot is kept from the value itself.
    const bool expand = oid && n >= e && strncasecmp(v, ENTERPRISES, e) == 0 && (n == e || v[e] == '.');
    const char *prefix = expand ? ENTERPRISES_DOTTED : "";
    if (expand) {
        v += e;
        n -= e;
    }
    const size_t p = std::strlen(prefix);
    char *t = static_cast<char *>(std::malloc(p + n + 1));
    if (!t) return nullptr;
    std::memcpy(t, prefix, p);
    std::memcpy(t + p, v, n);
    t[p + n] = '\0';
    return t;
}

}  // namespace

int item_trap_value(const mib_item *item, trap_value *out) {
    switch (item->type) {
    case UNSIGNED: *out = {'i', number(word_of(item), false)}; break;
    case SIGNED: *out = {'i', number(word_of(item), true)}; break;
    case STRING: *out = {'s', text_of(item, false)}; break;
    case RAW: *out = {'x', hex_of(item)}; break;
    case OID: *out = {'o', text_of(item, true)}; break;
    default: return TRAP_VALUE_UNKNOWN_TYPE;
    }
    return out->text ? TRAP_VALUE_OK : TRAP_VALUE_NO_MEMORY;
}
