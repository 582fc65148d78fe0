// The two build families' Peer Managers as the module sees them: the MIB
// groups each serves and the one port it registers them from, the base port
// plus the first group of its list.
#pragma once

#include <cstdint>
#include <span>

namespace ext {

struct family_info {
    std::span<const uint32_t> groups;  // in the family's order
};

extern const family_info server_family;
extern const family_info storage_family;

constexpr const family_info *families[] = {&server_family, &storage_family};

// The family's port: base + its first group; 0 beyond 65535.
uint16_t family_port(const family_info &f, uint32_t base);

// The port from which `group` may be registered: the port of the family that
// serves it; 0 for a group no family serves.
uint16_t registering_port(uint32_t group, uint32_t base);

}  // namespace ext
