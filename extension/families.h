// The first MIB group of each build family's list. A Peer Manager binds its
// port at the base port plus the first group of its list.
#pragma once

#include <cstdint>

namespace ext {
extern const uint32_t first_group_server;
extern const uint32_t first_group_storage;
}  // namespace ext
