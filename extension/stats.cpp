/*
 * Keeps one zero-initialised set of counters, shared by reference, and copies it into a raw-byte
 * datagram on request.
 */
#include "extension/stats.h"

#include <cstring>

namespace ext {

module_wait_stats &wait_counts() {
    static module_wait_stats counts{};
    return counts;
}

byte_vec encode_wait_counts() {
    module_stats_datagram d;
    // Padding goes out with the raw bytes, so the whole struct is cleared first.
    std::memset(&d, 0, sizeof d);
    d.code = WAIT_STATS_CODE;
    d.counts = wait_counts();
    const auto *p = reinterpret_cast<const unsigned char *>(&d);
    return byte_vec(p, p + sizeof d);
}

}  // namespace ext
