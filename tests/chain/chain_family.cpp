// One family's constants, compiled once per build family.
#include "chain/chain_family.h"

#include <array>
#include <iterator>

#include "family.h"

namespace {
constexpr auto groups = [] {
    std::array<int, std::size(mib_group_table)> g{};
    for (size_t i = 0; i < g.size(); ++i) g[i] = mib_group_table[i].group;
    return g;
}();
}  // namespace

#if defined(VLX_FAMILY_SERVER)
extern const chain_family chain_server_family = {
#else
extern const chain_family chain_storage_family = {
#endif
    FAMILY_NAME,     REGISTRY_ROOT, QUEUE_KEY_PATH,    QUEUE_PROJECT,
    PEER_PROG_NAME,  PEER_PROGRAM,  VARNEL_ENTERPRISE, groups,
};
