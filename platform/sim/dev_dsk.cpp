// Disk partition nodes "/dev/dsk/<n>s1". Scenario section "dsk": the
// partitions by number ({"0": {"data": ...}} or an array), each with the
// partition's first bytes as "data". What the agents run on them (mount,
// find) is answered by the scenario's "commands" rules; the node itself
// only opens and reads.
#include <cstring>

#include "platform/sim/sim.h"

namespace vlxsim {

ssize_t dsk_read(sim_node &node, void *buf, size_t count) {
    const std::vector<uint8_t> data = bytes(field(unit_config(node), "data"));
    if (node.pos >= off_t(data.size())) return 0;
    const size_t n = std::min(count, data.size() - size_t(node.pos));
    std::memcpy(buf, data.data() + node.pos, n);
    return ssize_t(n);
}

}  // namespace vlxsim
