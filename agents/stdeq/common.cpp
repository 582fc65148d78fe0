// The common module object common.1: written once at start.
#include <string>

#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/objkit.h"
#include "common/osmodule.h"
#include "platform/platform.h"

namespace {

// A module row: index, name, version, date and purpose.
using common_k = kit_kind<"stdeq", "common">;
static_assert(common_k::kind.index_len == 1 && common_k::count == 5);
static_assert(common_k::text("vrnSeOsCommonModulePurpose").index == 4);

// The data size the module rows' files have always had.
constexpr unsigned DATA_SIZE = 532;
static_assert(common_k::packed_size <= DATA_SIZE);
constexpr size_t VERSION_LINE = 80;
constexpr size_t VERSION_MAX = 6;
constexpr const char *VERSION_COMMAND =
    "/usr/bin/pkginfo -l vlxsvr 2>/dev/null | /bin/grep VERSION | /bin/sed 's|.* ||'";

// The installed version of the server agents package, at most 6
// characters; empty when the command prints nothing.
std::string package_version() {
    FILE *fp = plat_popen(VERSION_COMMAND);
    if (!fp) return {};
    char line[VERSION_LINE] = "";
    if (!std::fgets(line, sizeof line, fp)) line[0] = '\0';
    plat_pclose(fp);
    std::string v = line;
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v.substr(0, VERSION_MAX);
}

}  // namespace

mib_obj *common_object_create(int n) {
    const std::string file = "common." + std::to_string(n);
    const std::string version = package_version();
    return os_module_create(common_k::kind, stdeq_obj_path(file.c_str()).c_str(), DATA_SIZE,
                            {n, "Varnel Standard Equipment Agent for Linux", version.c_str(), nullptr,
                             "To gather Standard Equipment data for Linux."});
}

int stdeq_write_object(mib_obj *obj) { return log_data(obj); }

int stdeq_common_init() {
    mib_obj *o = common_object_create(1);
    if (!o) return -1;
    stdeq_write_object(o);
    return 0;
}
