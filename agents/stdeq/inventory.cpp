// The start-up inventory: the misc object, then one named step per
// hardware area. The areas are not built yet; each step does nothing until
// its module is written and then moves to that module's source.
#include <cstddef>

#include "agents/stdeq/stdeq.h"
#include "common/log.h"

namespace {

struct inventory_step {
    const char *name;
    int (*run)();
};

int not_built() { return 0; }

const inventory_step steps[] = {
    {"processors", not_built},
    {"system information", not_built},
    {"PCI devices", not_built},
    {"EISA configuration", not_built},
    {"memory modules", not_built},
    {"ports and disks", not_built},
};

}  // namespace

int stdeq_misc_init() { return 0; }

int inventory_run() {
    for (const inventory_step &s : steps)
        if (s.run() != 0) {
            log_printf(stderr, "inventory: %s failed\n", s.name);
            return -1;
        }
    return 0;
}
