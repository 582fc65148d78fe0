// The health driver's PCI slot table "/proc/vrnpci". Scenario section
// "vrnpci": the table's text, as one string or an array of lines (each
// given a line end). Without the section the file does not exist.
#include <cerrno>
#include <cstring>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {
std::string table_text() {
    const json t = section("vrnpci");
    if (t.is_string()) return t.get<std::string>();
    std::string out;
    if (t.is_array())
        for (const auto &line : t)
            if (line.is_string()) out += line.get<std::string>() + "\n";
    return out;
}
}  // namespace

bool vrnpci_present() {
    const json t = section("vrnpci");
    return t.is_string() || t.is_array();
}

ssize_t vrnpci_read(sim_node &node, void *buf, size_t count) {
    const std::string text = table_text();
    if (node.pos >= off_t(text.size())) return 0;
    size_t n = text.size() - size_t(node.pos);
    if (n > count) n = count;
    std::memcpy(buf, text.data() + node.pos, n);
    return ssize_t(n);
}

}  // namespace vlxsim
