// Inside the simulated platform: the scenario, the journal, the state
// file, injected failures and the simulated devices.
//
// A simulated driver is one file dev_NAME.cpp whose opening comment gives
// its scenario section and keys. Its entry points get the open node
// (sim_node: path, flags, position and, for a member of a family, its unit
// number) and read the scenario with section()/unit_config(), record side
// effects with journal(), keep what must outlive a restart with
// state_update()/state_read() and note decoded requests for tests with
// note_request(). Injected faults ("faults" entries naming the node) and
// "absent" are applied before the entry points are called.
//
// The driver declares its entry points below ("Device entry points") and
// lists its file in platform/CMakeLists.txt.
// A driver with one node adds a row to `devices` in devices.cpp. A driver
// with numbered nodes adds a row to `families` there: a pattern with one
// "%d" (0, 1, ... 9999, no leading zeros) or "%c" (a ... z for units
// 0 ... 25), its scenario section and the key in it that lists the units:
//     {"/dev/arx/c%dd0", "arx", "controllers", arx_ioctl, nullptr}
// The units are the non-null elements of that array (unit = position) or
// the members of that object whose names are the unit numbers ("2": {...});
// a key of null takes the section itself. A node whose unit is not there
// does not exist (ENOENT), and it is not listed in its directory. Two node
// paths per unit ("/dev/arx/c%dd0", "/dev/nqdev/c%dd0") are two rows over
// the same section; sim_node::path tells them apart. Tests may
// add a family of their own with register_family().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vlxsim {

using json = nlohmann::json;

// --- scenario (scenario.cpp) ---
// The scenario file the simulation reads (chosen with the backend).
void use_scenario(const std::string &path);
std::string scenario_path();
// Forgets the scenario file and what was read from it.
void forget_scenario();
// The section `key` of the scenario as last read (null when absent). The
// file is read again whenever it changed since the last look.
json section(const char *key);
// The whole scenario as last read, read again when the file changed. The
// document is shared and never changed: a holder keeps reading it in place,
// without a copy, even after a newer reading replaced it.
std::shared_ptr<const json> document();
// &(*j)[key] when j points to an object that has it, else null.
const json *member(const json *j, const char *key);
// Counts the readings of the scenario; caches built from it compare it.
unsigned long generation();
// j[key] when j is an object that has it, else null.
json field(const json &j, const char *key);
// A number given as a JSON number or as text ("0x1F", "31"), else dflt.
uint64_t num(const json &j, uint64_t dflt = 0);
// Bytes given as a text (its characters), {"hex": "..."}, {"text": "..."}
// or an array of numbers.
std::vector<uint8_t> bytes(const json &j);
std::string to_hex(const uint8_t *p, size_t n);
std::vector<uint8_t> from_hex(const std::string &hex);

// --- journal (journal.cpp) ---
// Appends one line, the entry with the process id, to the journal.
void journal(json entry);
std::string journal_path();

// --- state file (state.cpp): what the simulated firmware and devices
// remember across agent restarts ---
json state_read();
void state_update(const std::function<void(json &)> &change);
std::string state_path();

// --- injected failures (faults.cpp) ---
struct sim_fault {
    int result = -1;       // the call's result
    int err = 0;           // errno
    bool carry = false;    // ROM calls: complete with the carry flag set
    uint8_t ah = 0;        // ROM calls: status byte with the carry
};
// True when a fault of the scenario hits this operation now. `on` is
// "open", "ioctl", "read", "rom", "iopl" or "ioperm"; `what` the request
// number or ROM function it names (-1: none).
bool fault_hits(const std::string &node, const std::string &on, long what, sim_fault *out);
// The same, for entries that `also` accepts too (further keys of a fault).
bool fault_hits(const std::string &node, const std::string &on, long what, sim_fault *out,
                const std::function<bool(const json &)> &also);
// Forgets how often each fault hit.
void forget_fault_hits();
// Waits as the scenario's "slow" list says for this operation (real time,
// cut short by a signal); nothing when no entry hits it.
void slow_call(const std::string &node, const std::string &on, long what);

// --- requests seen (inspect.cpp) ---
void note_request(const std::string &node, json decoded);
void forget_requests();

// --- devices (devices.cpp and dev_*.cpp) ---
struct sim_node;
struct sim_family;
using sim_ioctl_fn = int (*)(sim_node &node, unsigned long request, unsigned long arg);
using sim_read_fn = ssize_t (*)(sim_node &node, void *buf, size_t count);

// An open simulated node.
struct sim_node {
    std::string path;
    int flags = 0;
    off_t pos = 0;
    int unit = -1;                       // a family member's number, else -1
    const sim_family *family = nullptr;   // its family, else null
    sim_ioctl_fn ioctl = nullptr;            // null: none (ENOTTY)
    sim_read_fn read = nullptr;              // null: none (EINVAL)
};
// A driver's single node.
struct sim_device {
    const char *path;
    sim_ioctl_fn ioctl;
    sim_read_fn read;
};
// A driver's numbered nodes (see the top of this file).
struct sim_family {
    const char *pattern;   // the node's path with one "%d" or "%c"
    const char *section;   // the driver's scenario section
    const char *units;     // the key in it that lists the units; null: the section
    sim_ioctl_fn ioctl;
    sim_read_fn read;
};
// Adds `family`, or replaces the one of the same pattern.
void register_family(const sim_family &family);
// The node at `path` as the scenario has it now, absence aside: its entry
// points, unit and family filled into `node`. False when there is no such
// node.
bool find_node(const std::string &path, sim_node *node);
// The scenario's entry of the unit of a family member (null for a single
// node or a unit no longer there).
json unit_config(const sim_node &node);
// The same entry read in place in `doc` (a document()), null when none.
const json *unit_config_in(const json &doc, const sim_node &node);
// Every node the scenario has now, absent ones left out.
std::vector<std::string> present_nodes();
// True when the scenario lists the node under "absent".
bool node_absent(const std::string &path);
// True for a call that waits for the device (the board's fetch of its next
// pass-through packet): it runs without the backend's lock, so that other
// threads' calls go on meanwhile.
bool request_waits(const sim_node &node, unsigned long request);
// Sets errno and gives -1.
int fail(int err);
// Stores the number at section.key as a 32-bit word at `arg`: 0, or -1
// (EIO) when the scenario does not give it.
int scenario_word(const char *section, const char *key, unsigned long arg);

// --- ROM calls (dev_crom.cpp, firmware_*.cpp) ---
struct sim_rom_call {
    uint32_t reg[7] = {};
    uint8_t flag[7] = {};
    uint32_t len[7] = {};
    uint8_t *buf[7] = {};   // the caller's buffer of a flagged slot
    uint16_t ax() const { return uint16_t(reg[0]); }
    uint8_t byte(int slot, int n) const { return uint8_t(reg[slot] >> (8 * n)); }
    void set_byte(int slot, int n, uint8_t v) {
        reg[slot] = (reg[slot] & ~(0xFFu << (8 * n))) | uint32_t(v) << (8 * n);
    }
    void set_word(int slot, uint16_t v) { reg[slot] = (reg[slot] & 0xFFFF0000u) | v; }
    // Success: AH 0, carry clear. Failure: AH `status`, carry set.
    void ok() { set_byte(0, 1, 0); reg[6] &= ~1u; }
    void failed(uint8_t status) { set_byte(0, 1, status); reg[6] |= 1u; }
};
// Status bytes of the simulated firmware.
enum : uint8_t {
    ROM_ST_UNSUPPORTED = 0x86,
    ROM_ST_NO_EV = 0x87,
    ROM_ST_BAD_ARGUMENT = 0x88,
    ROM_ST_EMPTY_SLOT = 0x83,
    ROM_ST_NO_FUNCTION = 0x81,
};
using sim_rom_function = void (*)(sim_rom_call &call);
void rom_error_log(sim_rom_call &call);        // D8A2h
void rom_ev_read(sim_rom_call &call);          // D8A4h
void rom_ev_write(sim_rom_call &call);         // D8A5h
void rom_eisa_slot(sim_rom_call &call);        // D880h
void rom_eisa_function(sim_rom_call &call);    // D881h
void rom_serial_number(sim_rom_call &call);    // D8A0h
void rom_isa_system_id(sim_rom_call &call);    // E800h
void rom_irc(sim_rom_call &call);              // AH 20h, registers only

// The firmware's memory error logs with the edits the devices made.
std::vector<uint8_t> error_log(int which, uint8_t *entry_size, uint8_t *newest, bool *present);
// One entry of a log as the firmware holds it, before the devices' edits
// (hex; empty when the position is outside the log).
std::string error_log_entry(int which, size_t position);

// Device entry points, one file each.
int crom_ioctl(sim_node &, unsigned long, unsigned long);
int ccsm_ioctl(sim_node &, unsigned long, unsigned long);
int cecc_ioctl(sim_node &, unsigned long, unsigned long);
int casr_ioctl(sim_node &, unsigned long, unsigned long);
int cevt_ioctl(sim_node &, unsigned long, unsigned long);
int cdt_ioctl(sim_node &, unsigned long, unsigned long);
int cmca_ioctl(sim_node &, unsigned long, unsigned long);
int crqd_ioctl(sim_node &, unsigned long, unsigned long);
ssize_t mem_read(sim_node &, void *, size_t);
ssize_t vrnpci_read(sim_node &, void *, size_t);
bool vrnpci_present();

// --- drive-array controllers (arx_ctlr.cpp, dev_arx.cpp, dev_nqdev.cpp) ---
struct ctlr_command {
    uint8_t code;
    uint8_t unit;
    uint32_t block;
    uint16_t len;   // reply bytes
};
// Answers one command to the controller of an array node into `reply`
// (cmd.len bytes): 0, or -1 with errno.
int ctlr_answer(const sim_node &node, const ctlr_command &cmd, uint8_t *reply);
// The physical drives' commands (arx_pdrive.cpp), answered into the zeroed
// reply from controller entry `c` with `per_bus` positions a bus.
bool pdrive_command(uint8_t code);
int pdrive_answer(const json &c, unsigned per_bus, const ctlr_command &cmd, uint8_t *reply);
// The position of a "physical_drives" entry, or -1.
int pdrive_position(const json &drive, unsigned per_bus);
// The PCI-location and driver-version calls; `section` is the driver's.
int ctlr_pci_location(const sim_node &node, uint8_t *out);
int ctlr_version(const char *section, uint8_t *out);
// The bus-parameter reply (512 bytes) of a bus holding this storage box
// entry (arx_box.cpp).
void box_bus_parameters(const json &box, uint8_t *reply);
// The error log reply of a "physical_drives" entry (arx_errlog.cpp) into
// the zeroed reply.
void error_log_reply(const json &drive, uint8_t *reply);
int arx_ioctl(sim_node &, unsigned long, unsigned long);
int nqdev_ioctl(sim_node &, unsigned long, unsigned long);
ssize_t meminfo_read(sim_node &, void *, size_t);
ssize_t dsk_read(sim_node &, void *, size_t);
int fca_ioctl(sim_node &, unsigned long, unsigned long);

// --- ports and CMOS (ports.cpp) ---
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
// Ports with a register model (port_models.cpp): true when `port` has one.
bool port_model_in(uint16_t port, uint8_t *value);
bool port_model_out(uint16_t port, uint8_t value);

// --- commands (commands.cpp) ---
struct command_reply {
    bool started = true;
    std::string output;
    int status = 0;        // exit status
};
// Journals the command and gives the scenario's answer; never runs it.
command_reply command_answer(const std::string &cmd, const char *via);

// --- PCI BIOS (pcibios.cpp) ---
int bios32_find(uint32_t dir_entry, uint32_t service, uint32_t out[3]);
int pcibios_call(const uint32_t svc[3], uint32_t regs[6], uint16_t *es, void *route, uint16_t *route_size);

}  // namespace vlxsim
