/*
 * Derives a family's single port and maps each group a family serves to that port.
 */
#include "extension/families.h"

#include <algorithm>

namespace ext {

uint16_t family_port(const family_info &f, uint32_t base) {
    // Added in 64 bits, so a huge base cannot wrap round to a valid port.
    uint64_t port = uint64_t{base} + f.groups.front();
    return port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

uint16_t registering_port(uint32_t group, uint32_t base) {
    for (const family_info *f : families)
        if (std::find(f->groups.begin(), f->groups.end(), group) != f->groups.end()) return family_port(*f, base);
    return 0;
}

}  // namespace ext
