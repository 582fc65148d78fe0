// Physical memory ("/dev/mem"): an image built from the scenario section
// "memory": "size" (bytes that exist, default 1 MiB), "bda" (the BIOS data
// area at 0x400: "serial" and "parallel" port bases, "equipment" word,
// "base_kb" conventional memory, "ebda_segment"), "sit" (the ROM System
// Information Table: "at", "records" [{"type","data"}], "end"), "bios32"
// (the BIOS32 service directory header: "at", "entry"), "smbios" (the
// SMBIOS entry point at "at", default 0xF5000, version "major" 2 / "minor"
// 3, its checksum made, or "checksum" given; the structure table at
// "table_at", default 0xE8000: "structures" [{"type", "handle", "data"
// (the formatted area after the 4-byte header), "length" (default 4 + the
// data's), "strings" [...]}], then an end-of-table structure unless "end"
// is false; "table_length" replaces the table's length) and raw "regions"
// [{"at","data"}], laid in that order. Reads past the end fail.
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

constexpr uint32_t SIT_POINTER = 0xF8026;
constexpr uint32_t BIOS_SEGMENT = 0xF0000;
constexpr uint32_t BDA = 0x400;

void lay(std::vector<uint8_t> &img, uint64_t at, const std::vector<uint8_t> &data) {
    if (at >= img.size()) return;
    size_t n = data.size() < img.size() - at ? data.size() : img.size() - at;
    if (n) std::memcpy(img.data() + at, data.data(), n);
}

void lay_bda(std::vector<uint8_t> &img, const json &bda) {
    if (!bda.is_object()) return;
    std::vector<uint8_t> area(0x100, 0);
    auto ports = [&](const char *key, size_t at, size_t n) {
        const json p = field(bda, key);
        if (p.is_array())
            for (size_t i = 0; i < n && i < p.size(); ++i) put_le16(&area[at + 2 * i], uint16_t(num(p[i])));
    };
    ports("serial", 0x00, 4);
    ports("parallel", 0x08, 3);
    put_le16(&area[0x0E], uint16_t(num(field(bda, "ebda_segment"))));
    put_le16(&area[0x10], uint16_t(num(field(bda, "equipment"))));
    put_le16(&area[0x13], uint16_t(num(field(bda, "base_kb"), 640)));
    lay(img, BDA, area);
}

void lay_sit(std::vector<uint8_t> &img, const json &sit) {
    if (!sit.is_object()) return;
    const uint64_t at = num(field(sit, "at"), 0xF8100);
    std::vector<uint8_t> table = {'!', 'S', 'I', 'T'};
    const json records = field(sit, "records");
    if (records.is_array())
        for (const auto &r : records) {
            std::vector<uint8_t> data = bytes(field(r, "data"));
            table.push_back(uint8_t(num(field(r, "type"))));
            table.push_back(uint8_t(num(field(r, "length"), data.size())));
            table.insert(table.end(), data.begin(), data.end());
        }
    if (field(sit, "end").is_null() || field(sit, "end").get<bool>()) {
        table.push_back(0);
        table.push_back(0);
    }
    uint8_t ptr[2];
    put_le16(ptr, uint16_t(at - BIOS_SEGMENT));
    lay(img, SIT_POINTER, {ptr[0], ptr[1]});
    lay(img, at, table);
}

void lay_bios32(std::vector<uint8_t> &img, const json &b) {
    if (!b.is_object()) return;
    std::vector<uint8_t> h = {'_', '3', '2', '_', 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    put_le32(&h[4], uint32_t(num(field(b, "entry"))));
    uint8_t sum = 0;
    for (uint8_t c : h) sum = uint8_t(sum + c);
    h[10] = uint8_t(-sum);  // the header's bytes add up to 0
    lay(img, num(field(b, "at"), 0xFD000), h);
}

std::vector<uint8_t> smbios_structure(const json &st) {
    const std::vector<uint8_t> data = bytes(field(st, "data"));
    std::vector<uint8_t> out = {uint8_t(num(field(st, "type"))), uint8_t(num(field(st, "length"), 4 + data.size())), 0, 0};
    put_le16(&out[2], uint16_t(num(field(st, "handle"))));
    out.insert(out.end(), data.begin(), data.end());
    const json strings = field(st, "strings");
    if (strings.is_array() && !strings.empty()) {
        for (const auto &t : strings) {
            const std::string text = t.get<std::string>();
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
        }
    } else {
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

void lay_smbios(std::vector<uint8_t> &img, const json &sm) {
    if (!sm.is_object()) return;
    std::vector<uint8_t> table;
    const json list = field(sm, "structures");
    if (list.is_array())
        for (const auto &st : list) {
            std::vector<uint8_t> one = smbios_structure(st);
            table.insert(table.end(), one.begin(), one.end());
        }
    if (field(sm, "end").is_null() || field(sm, "end").get<bool>()) {
        std::vector<uint8_t> end = smbios_structure({{"type", 127}, {"handle", 0xFEFF}});
        table.insert(table.end(), end.begin(), end.end());
    }
    const uint64_t table_at = num(field(sm, "table_at"), 0xE8000);
    std::vector<uint8_t> ep(31, 0);
    std::memcpy(ep.data(), "_SM_", 4);
    ep[5] = 31;
    ep[6] = uint8_t(num(field(sm, "major"), 2));
    ep[7] = uint8_t(num(field(sm, "minor"), 3));
    std::memcpy(&ep[0x10], "_DMI_", 5);
    put_le16(&ep[0x16], uint16_t(num(field(sm, "table_length"), table.size())));
    put_le32(&ep[0x18], uint32_t(table_at));
    uint8_t sum = 0;
    for (uint8_t c : ep) sum = uint8_t(sum + c);
    ep[4] = field(sm, "checksum").is_null() ? uint8_t(-sum) : uint8_t(num(field(sm, "checksum")));
    lay(img, table_at, table);
    lay(img, num(field(sm, "at"), 0xF5000), ep);
}

const std::vector<uint8_t> &image() {
    static std::mutex lock;
    static std::vector<uint8_t> img;
    static unsigned long built = 0;
    std::lock_guard<std::mutex> g(lock);
    const unsigned long gen = generation();
    if (gen == built && !img.empty()) return img;
    const json mem = section("memory");
    img.assign(size_t(num(field(mem, "size"), 0x100000)), 0);
    lay_bda(img, field(mem, "bda"));
    lay_sit(img, field(mem, "sit"));
    lay_bios32(img, field(mem, "bios32"));
    lay_smbios(img, field(mem, "smbios"));
    const json regions = field(mem, "regions");
    if (regions.is_array())
        for (const auto &r : regions) lay(img, num(field(r, "at")), bytes(field(r, "data")));
    built = gen;
    return img;
}

}  // namespace

ssize_t mem_read(sim_node &node, void *buf, size_t count) {
    const std::vector<uint8_t> &img = image();
    if (node.pos < 0 || uint64_t(node.pos) >= img.size()) return fail(EFAULT);
    size_t n = count < img.size() - size_t(node.pos) ? count : img.size() - size_t(node.pos);
    std::memcpy(buf, img.data() + node.pos, n);
    return ssize_t(n);
}

}  // namespace vlxsim
