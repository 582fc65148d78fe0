// Bytes as hexadecimal text, two digits a byte, for journals and replies
// that carry raw bytes as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string hex_text(const uint8_t *p, size_t n, bool upper) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
