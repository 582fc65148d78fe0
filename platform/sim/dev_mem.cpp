// Physical memory ("/dev/mem"): an image built from the scenario section
// "memory": "size" (bytes that exist, default 1 MiB), "bda" (the BIOS data
// area at 0x400: "serial" and "parallel" port bases, "equipment" word,
// "base_kb" conventional memory, "ebda_segment"), "sit" (the ROM System
// Information Table: "at", "records" [{"type","data"}], "end"), "bios32"
// (the BIOS32 service directory header: "at", "entry") and raw "regions"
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
    std::memcpy(img.data() + at, data.data(), n);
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
    const json regions = field(mem, "regions");
    if (regions.is_array())
        for (const auto &r : regions) lay(img, num(field(r, "at")), bytes(field(r, "data")));
    built = gen;
    return img;
}

}  // namespace

ssize_t mem_read(SimNode &node, void *buf, size_t count) {
    const std::vector<uint8_t> &img = image();
    if (node.pos < 0 || uint64_t(node.pos) >= img.size()) return fail(EFAULT);
    size_t n = count < img.size() - size_t(node.pos) ? count : img.size() - size_t(node.pos);
    std::memcpy(buf, img.data() + node.pos, n);
    return ssize_t(n);
}

}  // namespace vlxsim
