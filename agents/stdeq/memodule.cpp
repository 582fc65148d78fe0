#include "agents/stdeq/memodule.h"

#include "agents/stdeq/smbios.h"

// Only the SMBIOS source is in place: the ROM table and board-specific
// sources follow it when they are written.
int memory_inventory() {
    if (smbios_present() && smbios_memory() == 1) return 0;
    return 0;
}
