// One family's groups, from the family constants; compiled once per build
// family (see CMakeLists.txt).
#include <array>

#include "extension/families.h"
#include "family.h"

namespace ext {

namespace {
constexpr auto groups = [] {
    std::array<uint32_t, std::size(mib_group_table)> g{};
    for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint32_t>(mib_group_table[i].group);
    return g;
}();
}  // namespace

#if defined(VLX_FAMILY_SERVER)
extern const family_info server_family = {groups};
#else
extern const family_info storage_family = {groups};
#endif

}  // namespace ext
