/*
 * Reads the text in one pass and gives nothing at the first part that breaks a rule; the first two
 * numbers are judged once all are read.
 */
#include "peer/oidvalue.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr char ENTERPRISES[] = "enterprises";
constexpr uint32_t ENTERPRISES_IDS[] = {1, 3, 6, 1, 4, 1};

}  // namespace

std::optional<std::vector<uint32_t>> oid_value_of_text(const char *text, size_t max_len) {
    if (!text) return std::nullopt;
    std::vector<uint32_t> ids;
    const char *p = text;
    const size_t word = sizeof ENTERPRISES - 1;
    if (strncasecmp(p, ENTERPRISES, word) == 0) {
        ids.assign(std::begin(ENTERPRISES_IDS), std::end(ENTERPRISES_IDS));
        p += word;
        if (*p == '\0') return std::nullopt;  // the arc alone is no value
        if (*p++ != '.') return std::nullopt;
    }
    for (;;) {
        if (*p < '0' || *p > '9') return std::nullopt;  // empty part or not a number
        uint64_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + static_cast<uint64_t>(*p - '0');
            // Checked at each digit, so the 64-bit sum cannot wrap however long the number:
            // 4294967295 passes, 4294967296 does not.
            if (v > UINT32_MAX) return std::nullopt;
        }
        if (ids.size() == max_len) return std::nullopt;
        ids.push_back(static_cast<uint32_t>(v));
        if (*p == '\0') break;
        // After a dot the loop wants a digit again, so "1.3." gives nothing.
        if (*p++ != '.') return std::nullopt;
    }
    if (ids.size() < 2 || ids[0] > 2) return std::nullopt;
    // 2.4294967215 is the last to pass: 80 + 4294967215 = 4294967295.
    if (ids[0] == 2 ? ids[1] > UINT32_MAX - 80 : ids[1] >= 40) return std::nullopt;
    return ids;
}
