// The kernel's memory summary "/proc/meminfo". Scenario section "meminfo":
// "total_kb" (MemTotal, kilobytes) and "free_kb" (MemFree), laid out as the
// kernel prints them; or "text": the file's whole text as given. Without
// the section the file is empty.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

std::string text() {
    const json m = section("meminfo");
    if (m.is_null()) return {};
    const json given = field(m, "text");
    if (given.is_string()) return given.get<std::string>();
    char out[256];
    const uint64_t total = num(field(m, "total_kb")), free = num(field(m, "free_kb"), total / 2);
    std::snprintf(out, sizeof out,
                  "MemTotal:       %" PRIu64 " kB\nMemFree:        %" PRIu64 " kB\nMemAvailable:   %" PRIu64
                  " kB\nBuffers:               0 kB\n",
                  total, free, free);
    return out;
}

}  // namespace

ssize_t meminfo_read(sim_node &node, void *buf, size_t count) {
    const std::string t = text();
    if (node.pos < 0 || size_t(node.pos) >= t.size()) return 0;
    const size_t n = count < t.size() - size_t(node.pos) ? count : t.size() - size_t(node.pos);
    std::memcpy(buf, t.data() + node.pos, n);
    return ssize_t(n);
}

}  // namespace vlxsim
