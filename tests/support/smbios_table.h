// SMBIOS structures for the simulated memory image's "smbios" section, as
// the tests of the table and of the inventory build them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A structure of `type` and `handle` whose formatted area is `length`
// bytes: the bytes and 16-bit words given at their offsets, zero elsewhere.
inline nlohmann::json smbios_st(int type, int handle, int length, const std::map<int, int> &bytes,
                                const std::map<int, int> &words = {}, const std::vector<std::string> &strings = {}) {
    std::vector<int> data(size_t(length > 4 ? length - 4 : 0), 0);
    auto put = [&](int off, int v) {
        if (off >= 4 && size_t(off - 4) < data.size()) data[size_t(off - 4)] = v & 0xFF;
    };
    for (auto [off, v] : bytes) put(off, v);
    for (auto [off, v] : words) {
        put(off, v);
        put(off + 1, v >> 8);
    }
    return {{"type", type}, {"handle", handle}, {"data", data}, {"strings", strings}};
}

// A central processor socket: designation string 1, maker string 2,
// family, populated or not, the L2 and L3 cache handles.
inline nlohmann::json smbios_cpu(int handle, const std::string &designation, const std::string &maker, int family,
                                 bool populated, int l2 = 0xFFFF, int l3 = 0xFFFF, int length = 0x20) {
    return smbios_st(4, handle, length, {{4, 1}, {5, 3}, {6, family}, {7, 2}, {0x18, populated ? 0x41 : 0x00}},
                     {{0x12, 100}, {0x16, 500}, {0x1A, 0xFFFF}, {0x1C, l2}, {0x1E, l3}}, {designation, maker});
}
