// The simulated nodes: single nodes and numbered families of nodes. A new
// simulated driver adds its file and one row here.
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/records.h"
#include "platform/sim/sim.h"
#include "rqb.h"

namespace vlxsim {
namespace {
// Connects paths to handlers and to scenario entries. Opening goes through find_node, which tries
// this fixed table first, then takes a unit number out of the path with each family's pattern and
// accepts it if the scenario lists that unit. The node keeps the family and unit, from which
// unit_config finds the entry again. present_nodes works the other way, from listed units to
// paths. The family list is shared under families_lock, and a held shared_ptr keeps the scenario
// alive while pointers into it are in use.
const sim_device devices[] = {
    {"/dev/vrnhealth/crom", crom_ioctl, nullptr},
    {"/dev/vrnhealth/ccsm", ccsm_ioctl, nullptr},
    {"/dev/vrnhealth/cecc", cecc_ioctl, nullptr},
    {"/dev/vrnhealth/casr", casr_ioctl, nullptr},
    {"/dev/vrnhealth/cevt", cevt_ioctl, nullptr},
    {"/dev/vrnhealth/cdt", cdt_ioctl, nullptr},
    {"/dev/vrnhealth/cmca", cmca_ioctl, nullptr},
    {"/dev/vrnhealth/crqd", crqd_ioctl, nullptr},
    {"/dev/mem", nullptr, mem_read},
    {"/proc/vrnpci", nullptr, vrnpci_read},
    {"/proc/meminfo", nullptr, meminfo_read},
};

// Numbered families of nodes, one row per driver; tests add theirs with
// register_family. A deque keeps the addresses that open nodes hold.
std::mutex families_lock;
// A null list key, as in the dsk row, makes the section itself the list of units.
std::deque<sim_family> families = {
    {"/dev/arx/c%dd0", "arx", "controllers", arx_ioctl, nullptr},
    {"/dev/nqdev/c%dd0", "nqdev", "controllers", nqdev_ioctl, nullptr},
    {"/dev/sd%c", "fca", "disks", fca_ioctl, nullptr},
    {"/dev/dsk/%ds1", "dsk", nullptr, nullptr, dsk_read},
};

// Matches the four-digit limit in unit_of, so listed_units yields no unit whose path would be
// refused.
constexpr int MAX_DECIMAL_UNIT = 9999;
constexpr int LETTER_UNITS = 26;

// The pattern around its one conversion.
struct node_pattern {
    std::string prefix, suffix;
    char kind = 0;   // 'd' or 'c'; 0: no conversion
};

// "/dev/arx/c%dd0" gives prefix "/dev/arx/c", suffix "d0" and kind 'd'. Without a usable
// conversion kind stays 0, and unit_of then matches nothing.
node_pattern split(const char *pattern) {
    node_pattern p;
    const char *conv = std::strchr(pattern, '%');
    if (!conv || (conv[1] != 'd' && conv[1] != 'c')) return p;
    p.prefix.assign(pattern, conv);
    p.suffix = conv + 2;
    p.kind = conv[1];
    return p;
}

// The unit that `path` names in the family's numbering, or -1.
int unit_of(const node_pattern &p, const std::string &path) {
    // At least one character must remain for the unit; this also keeps the subtractions below from
    // wrapping.
    if (!p.kind || path.size() <= p.prefix.size() + p.suffix.size()) return -1;
    if (path.compare(0, p.prefix.size(), p.prefix) != 0 ||
        path.compare(path.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
        return -1;
    const std::string mid = path.substr(p.prefix.size(), path.size() - p.prefix.size() - p.suffix.size());
    if (p.kind == 'c') return mid.size() == 1 && mid[0] >= 'a' && mid[0] <= 'z' ? mid[0] - 'a' : -1;
    // Each unit has one spelling: "7" is accepted, "07" is not. Four digits at most also keep the
    // sum from overflowing.
    if (mid.size() > 4 || (mid.size() > 1 && mid[0] == '0')) return -1;
    int unit = 0;
    for (char c : mid) {
        if (c < '0' || c > '9') return -1;
        unit = unit * 10 + (c - '0');
    }
    return unit;
}

std::string member_path(const node_pattern &p, int unit) {
    return p.prefix + (p.kind == 'c' ? std::string(1, char('a' + unit)) : std::to_string(unit)) + p.suffix;
}

// The list of the family's units in the scenario `doc` (null when none),
// read in place: the controllers' lists of a large scenario are too big to
// copy at every open.
const json *units_of(const json &doc, const sim_family &f) {
    const json *sect = member(&doc, f.section);
    return f.units ? member(sect, f.units) : sect;
}

// An array is indexed by unit, an object by its decimal key: unit 2 is the third element or the
// key "2". The result points into the document and lives no longer than it.
const json *unit_entry(const json *units, int unit) {
    if (unit < 0 || !units) return nullptr;
    if (units->is_array()) return size_t(unit) < units->size() ? &(*units)[size_t(unit)] : nullptr;
    return member(units, std::to_string(unit).c_str());
}

// A null entry holds a place without making a node, so [a, null, b] lists units 0 and 2.
bool listed(const json *entry) { return entry && !entry->is_null(); }

// The units of the list that the family's numbering can name.
std::vector<int> listed_units(const json &units, const node_pattern &p) {
    const int most = p.kind == 'c' ? LETTER_UNITS - 1 : MAX_DECIMAL_UNIT;
    std::vector<int> out;
    if (units.is_array()) {
        for (size_t i = 0; i < units.size() && int(i) <= most; ++i)
            if (!units[i].is_null()) out.push_back(int(i));
    } else if (units.is_object()) {
        for (const auto &[key, value] : units.items()) {
            // Empty prefix and suffix apply the path's number rules to the bare key, so "07" or
            // "x" is skipped.
            int unit = unit_of(node_pattern{"", "", 'd'}, key);
            if (unit >= 0 && unit <= most && !value.is_null()) out.push_back(unit);
        }
    }
    return out;
}

}  // namespace

void register_family(const sim_family &family) {
    std::lock_guard<std::mutex> g(families_lock);
    for (sim_family &f : families)
        if (std::strcmp(f.pattern, family.pattern) == 0) {
            // Overwriting in place keeps the row's address, so nodes already open on this family
            // see the new row.
            f = family;
            return;
        }
    families.push_back(family);
}

bool find_node(const std::string &path, sim_node *node) {
    if (path == "/proc/vrnpci" && !vrnpci_present()) return false;
    for (const auto &d : devices)
        if (path == d.path) {
            node->ioctl = d.ioctl;
            node->read = d.read;
            return true;
        }
    // Fetched before families_lock is taken, the same order as in present_nodes.
    const std::shared_ptr<const json> doc = document();
    std::lock_guard<std::mutex> g(families_lock);
    for (const sim_family &f : families) {
        const node_pattern p = split(f.pattern);
        const int unit = unit_of(p, path);
        // A path that fits a pattern but names an unlisted unit may still belong to a later
        // family.
        if (unit < 0 || !listed(unit_entry(units_of(*doc, f), unit))) continue;
        node->unit = unit;
        // This pointer outlives the lock, so rows must not be erased from the deque.
        node->family = &f;
        node->ioctl = f.ioctl;
        node->read = f.read;
        return true;
    }
    return false;
}

json unit_config(const sim_node &node) {
    const std::shared_ptr<const json> doc = document();
    const json *entry = unit_config_in(*doc, node);
    return entry ? *entry : json();
}

// Spares the copy that unit_config makes; the caller must keep `doc` alive while using the result.
// Null for a node without a family or a unit no longer listed.
const json *unit_config_in(const json &doc, const sim_node &node) {
    if (!node.family) return nullptr;
    const json *entry = unit_entry(units_of(doc, *node.family), node.unit);
    return listed(entry) ? entry : nullptr;
}

std::vector<std::string> present_nodes() {
    std::vector<std::string> out;
    for (const auto &d : devices) out.push_back(d.path);
    {
        const std::shared_ptr<const json> doc = document();
        std::lock_guard<std::mutex> g(families_lock);
        for (const sim_family &f : families) {
            const node_pattern p = split(f.pattern);
            const json *units = units_of(*doc, f);
            if (!units) continue;
            for (int unit : listed_units(*units, p)) out.push_back(member_path(p, unit));
        }
    }
    // Runs after the block above has released families_lock, and drops fixed nodes as well as
    // family members.
    std::erase_if(out, [](const std::string &path) { return node_absent(path); });
    return out;
}

bool node_absent(const std::string &path) {
    const json absent = section("absent");
    if (!absent.is_array()) return false;
    for (const auto &a : absent)
        if (a.is_string() && a.get<std::string>() == path) return true;
    return false;
}

bool request_waits(const sim_node &node, unsigned long request) {
    return node.path == RQB_NODE && request == RQB_GETPKT;
}

int fail(int err) {
    errno = err;
    return -1;
}

// A missing or null key gives EIO even when `arg` is 0 too, since the value is checked first. Only
// the low 32 bits are stored, in little-endian order.
int scenario_word(const char *sect, const char *key, unsigned long arg) {
    const json v = field(section(sect), key);
    if (v.is_null()) return fail(EIO);
    if (!arg) return fail(EFAULT);
    put_le32(reinterpret_cast<void *>(arg), uint32_t(num(v)));
    return 0;
}

}  // namespace vlxsim
