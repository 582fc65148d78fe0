// smbios_scenario: prints this machine's SMBIOS table, where Linux exposes
// it, as the "smbios" section of a simulated server's "memory" section, so
// that a scenario can carry a real machine's inventory.
//
//   smbios_scenario [--entry FILE] [--table FILE]
//
// The files default to /sys/firmware/dmi/tables/smbios_entry_point and
// /sys/firmware/dmi/tables/DMI, both under VLX_ROOT. Exit status 0, or 1
// after a message when the files cannot be read or the table is malformed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/paths.h"

namespace {

using json = nlohmann::json;

constexpr size_t FILE_LIMIT = 1 << 20;
constexpr uint8_t END_OF_TABLE = 127;

bool read_all(const std::string &path, std::vector<uint8_t> *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out->size() > FILE_LIMIT) out->resize(FILE_LIMIT);
    return true;
}

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

int fail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "smbios_scenario: %s: %s\n", what, detail.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string entry_path = vlx_path("/sys/firmware/dmi/tables/smbios_entry_point");
    std::string table_path = vlx_path("/sys/firmware/dmi/tables/DMI");
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--entry") == 0) entry_path = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--table") == 0) table_path = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--entry FILE] [--table FILE]\n", argv[0]);
            return 1;
        }
    }
    std::vector<uint8_t> entry, table;
    if (!read_all(entry_path, &entry)) return fail("cannot read", entry_path);
    if (!read_all(table_path, &table)) return fail("cannot read", table_path);
    int major = 0, minor = 0;
    if (entry.size() >= 8 && std::memcmp(entry.data(), "_SM_", 4) == 0) {
        major = entry[6];
        minor = entry[7];
    } else if (entry.size() >= 9 && std::memcmp(entry.data(), "_SM3_", 5) == 0) {
        major = entry[7];
        minor = entry[8];
    } else {
        return fail("no SMBIOS entry point in", entry_path);
    }
    json structures = json::array();
    for (size_t off = 0; off + 4 <= table.size();) {
        const uint8_t type = table[off], len = table[off + 1];
        if (len < 4 || off + len > table.size()) return fail("malformed structure at offset", std::to_string(off));
        size_t end = off + len;
        while (end + 1 < table.size() && !(table[end] == 0 && table[end + 1] == 0)) ++end;
        if (end + 1 >= table.size()) return fail("unterminated strings at offset", std::to_string(off));
        if (type == END_OF_TABLE) break;  // the simulation adds its own
        json strings = json::array();
        for (size_t s = off + len; s < end;) {
            const std::string text(reinterpret_cast<const char *>(&table[s]));
            strings.push_back(text);
            s += text.size() + 1;
        }
        structures.push_back({{"type", type},
                              {"handle", table[off + 2] | table[off + 3] << 8},
                              {"data", {{"hex", hex(&table[off + 4], len - 4u)}}},
                              {"strings", strings}});
        off = end + 2;
    }
    json section = {{"major", major}, {"minor", minor}, {"structures", structures}};
    std::printf("%s\n", json{{"smbios", section}}.dump(1).c_str());
    return 0;
}
