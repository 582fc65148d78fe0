/*
 * Finds a key by plain substring search, first match only, and copies the value behind it.
 */
#include "agents/stdeq/findtext.h"

#include <cstring>

int find_text(const char *text, const char *key, int mode, char *out, size_t size) {
    if (size > 0) out[0] = '\0';
    const char *at = std::strstr(text, key);
    if (!at) return -1;
    at += std::strlen(key);
    if (*at == ';' && mode != 1) return -1;
    if (*at == ',' || *at == '=' || *at == ';') ++at;
    if (size == 0) return 0;
    size_t n = 0;
    // "PCI=MAP" with key "PCI" gives "MAP"; a longer value is cut to fit.
    while (n + 1 < size && at[n] && at[n] != ',' && at[n] != ';') {
        out[n] = at[n];
        ++n;
    }
    out[n] = '\0';
    return 0;
}
