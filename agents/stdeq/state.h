// The standard equipment agent's process-wide state: the options, what
// each inventory area keeps for the life of the process (the cached
// machine checks, the ROM's processor count, the ROM table records, the
// SMBIOS copy, the EISA slot map and walk, the PCI slots), the shared
// segment's attachment, the reboot offer and request, and the last
// condition written.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "agents/stdeq/boardid.h"
#include "agents/stdeq/geteisa.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/romtable.h"
#include "agents/stdeq/smbios.h"
#include "common/agentgroup.h"
#include "common/obj.h"
#include "seheshm.h"

constexpr const char *STDEQ_GROUP = "stdeq";

// The group directory "stdeq" under the registry root.
agent_group &stdeq_group();
inline std::string stdeq_dir() { return stdeq_group().dir(); }
// The path of the object file `file` ("common.1") in the group.
inline std::string stdeq_obj_path(const char *file) { return stdeq_group().path(file); }

// -e and -o until given.
constexpr int OPTION_UNSET = 999;

struct stdeq_options {
    int sets = 0;     // -s: 0 for exactly "OK", else -1
    int reboot = 0;   // -r: the same
    int e_value = OPTION_UNSET;
    int o_value = OPTION_UNSET;
};

// The machine checks of the device access, computed once.
struct devaccess_cache {
    bool eisa_computed = false;
    int eisa_verdict = -1;
    bool bus_flag_a = false, bus_flag_b = false;  // kept for the life of the process
    bool io_privilege = false;
};

// The ROM's processor count, asked once.
enum class rom_count_state { unknown, known, failed };
struct cpu_count_state {
    rom_count_state asked = rom_count_state::unknown;
    int count = 0;
    bool full_noted = false;  // the segment's full table was logged
};

// The records rom_tables_load keeps: 6, 7, 5 and 8.
constexpr int ROM_TABLES_KEPT = 4;
struct rom_tables {
    bool loaded = false;
    bool present = false;
    rom_record records[ROM_TABLES_KEPT] = {};
};

// The copy of the firmware's SMBIOS table and the records made from it.
constexpr size_t SMBIOS_ENTRY_COPY = 31;
struct smbios_copy {
    uint8_t entry[SMBIOS_ENTRY_COPY] = {};
    std::vector<uint8_t> table;
    int present = 0;
    std::vector<smbios_cpu_record> cpus;
    std::vector<smbios_fpu_record> fpus;
    std::vector<smbios_cache_rec> caches;
};

// The slot map: entry 0 (0, processor/memory), the others (their own
// number, not present) until the system board's map is read.
struct eisa_slot_map_state {
    eisa_map_entry entries[EISA_SLOTS];
    eisa_slot_map_state() { reset(); }
    void reset() {
        entries[0] = {0, SLOT_PROCESSOR_MEMORY};
        for (int i = 1; i < EISA_SLOTS; ++i) entries[i] = {uint8_t(i), SLOT_NOT_PRESENT};
    }
};

// What the EISA walk carries from slot to slot.
struct eisa_walk {
    std::string cf_rev;          // the configuration revision text of the last slot that had one
    std::string system_board_id;
    std::optional<int> virtual_slot;  // searched once; -1 when there is none
    int next_unit = 0;                // processors over the whole walk
    mib_obj *processor = nullptr;     // the latest, for its coprocessors
    int next_chip = 0;
};

// The PCI inventory: whether it ran, and the physical slots it found.
constexpr int PCI_OCCUPANCY_SLOTS = 16;
struct pci_inventory_state {
    bool done = false;
    bool slot_used[PCI_OCCUPANCY_SLOTS + 1] = {};  // by slot number, 1-16
    bool any_slot = false;
};

// Whether reboots are offered, decided when sinfo is made.
struct reboot_offer {
    bool capable = false;
    bool partition = false;  // a system configuration partition was found
};

// This process's attachment of the shared segment.
struct shm_attachment {
    int id = -1;
    seheshm *seg = nullptr;
    bool sole = false;
};

struct stdeq_state {
    stdeq_options options;
    std::string boardid_path = BOARDID_FILE;
    int eisa_state = EISA_OK;      // the EISA decision of the start-up
    devaccess_cache devaccess;
    cpu_count_state cpu;
    rom_tables romtable;
    smbios_copy smbios;
    eisa_slot_map_state slot_map;
    eisa_walk eisa;
    pci_inventory_state pci;
    reboot_offer reboot;
    bool reboot_asked = false;     // a reboot waits for the next poll
    shm_attachment shm;
    // The last condition written into misc: outside 1..4 until misc is
    // made, so that the first condition is always written.
    int last_condition = 0;
};

// The one state of the process.
stdeq_state &se();
// Makes the state as at process start: the shared segment is left as
// shm_stop leaves it, the SMBIOS copy is released. The objects in obj_list
// stay.
void reset_stdeq_state();
