// The start-up inventory: who may run it, then one named step per hardware
// area in a fixed order. Only the root and maker checks, the sinfo
// objects, the microcode scan and a step refused for want of privilege
// can stop it.
#include <cstddef>

#include "agents/stdeq/boardid.h"
#include "agents/stdeq/builders.h"
#include "agents/stdeq/cpu.h"
#include "agents/stdeq/cpucache.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/display.h"
#include "agents/stdeq/eisa.h"
#include "agents/stdeq/memodule.h"
#include "agents/stdeq/misc.h"
#include "agents/stdeq/pci.h"
#include "agents/stdeq/ports.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/stdeq.h"
#include "agents/stdeq/sysinfo.h"
#include "common/log.h"
#include "platform/platform.h"

namespace {

struct inventory_step {
    const char *name;
    int (*run)();
    bool (*due)() = nullptr;  // null: always
    bool stops = false;       // a failure ends the inventory
};

bool with_smbios() { return smbios_present() != 0; }
bool on_eisa() { return eisa_ok() == EISA_OK; }
int smbios_cpu_step() { return smbios_processors() == 1 ? 0 : -1; }

// Named by the routines that take each area.
const inventory_step steps[] = {
    {"inventory_service_number", inventory_service_number},
    {"inventory_product", inventory_product},
    {"inventory_keyboard", inventory_keyboard},
    {"inventory_rom", inventory_rom},
    {"inventory_rom_dates", inventory_rom_dates},
    {"inventory_isa_cmos", inventory_isa_cmos},
    {"inventory_security", inventory_security},
    {"inventory_ports", inventory_ports},
    {"inventory_diskettes", inventory_diskettes},
    {"inventory_fixed_disks", inventory_fixed_disks},
    {"readPciInfo", readPciInfo},
    {"smbios_processors", smbios_cpu_step, with_smbios},
    {"cpu_status_from_evs", cpu_status_from_evs, with_smbios},
    {"eisa_inventory", eisa_inventory, on_eisa},
    {"microcode_scan", microcode_scan, nullptr, true},
    {"memory_inventory", memory_inventory},
    {"cpu_cache_scan", cpu_cache_scan},
    {"inventory_video", inventory_video},
    {"inventory_board_ids", inventory_board_ids},
};
}  // namespace

int inventory_run() {
    if (plat_getuid() != 0) {
        log_printf(stderr, "You must be root to run this utility\n");
        return -1;
    }
    if (maker_rom_check() != 0) {
        log_printf(stderr, "Cannot run this utility on a non-Varnel machine\n");
        return -1;
    }
    boardid_set_path(BOARDID_FILE);
    if (!sinfo_object(1) || !sinfo1_object(1)) return -1;
    for (const inventory_step &s : steps) {
        if (s.due && !s.due()) continue;
        // A step refused for want of privilege ends the start like the
        // checks above, so that the stop undoes what was made.
        const int rc = s.run();
        if (rc == INVENTORY_REFUSED) return -1;
        if (rc != 0 && s.stops) {
            log_printf(stderr, "inventory: %s failed\n", s.name);
            return -1;
        }
    }
    // Both files again, with every value the steps put in.
    sinfo_object(0);
    sinfo1_object(0);
    return 0;
}
