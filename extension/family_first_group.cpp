// Compiled once per build family (see CMakeLists.txt).
#include "extension/families.h"
#include "family.h"

namespace ext {
#if defined(VLX_FAMILY_SERVER)
extern const uint32_t first_group_server = mib_group_table[0].group;
#else
extern const uint32_t first_group_storage = mib_group_table[0].group;
#endif
}  // namespace ext
