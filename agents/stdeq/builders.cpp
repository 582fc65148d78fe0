/*
 * Creates, finds and writes the inventory objects from one table of kinds. The per-kind builders
 * pass their indexes to build, which checks them against the catalogue, forms the object's name
 * and either creates the object in obj_list or looks it up there. The usual path is a call with
 * create set, filling the items, and a second call without it that writes the filled object. Kinds
 * needing special items or defaults branch off to creators of their own, and free and memodule
 * also have paths that set values before the write.
 */
#include "agents/stdeq/builders.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "agents/stdeq/reboot.h"
#include "agents/stdeq/stdeq.h"
#include "agents/stdeq/sysinfo.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/objkit.h"
#include "common/osmodule.h"
#include "mib/catalogue.h"

namespace {

// One row per kind: its catalogue entry, the data size the object files
// have always had, and whether creation writes the file.
struct kind_row {
    const char *name;
    unsigned data_size;
    bool written_at_creation;
    const mib_cat_kind *kind;
    size_t item_count;
};

// Evaluated at compile time, so each row carries its catalogue entry and nothing is searched for
// it at run time.
constexpr const mib_cat_kind *K(const char *name) { return mib_cat_kind_find(STDEQ_GROUP, name); }

// The number after the name is the data size and the last one the expected item count. A kind
// changed in the catalogue stops the build at the static_assert below until its row agrees again.
constexpr kind_row kinds[] = {
    {"slot", 290, false, K("slot"), 6},           {"func", 450, true, K("func"), 7},
    {"mem", 44, true, K("mem"), 11},              {"irq", 24, true, K("irq"), 6},
    {"dma", 32, true, K("dma"), 8},               {"port", 24, true, K("port"), 6},
    {"free", 214, true, K("free"), 3},            {"init", 32, true, K("init"), 8},
    {"serial", 264, true, K("serial"), 3},        {"parallel", 264, true, K("parallel"), 3},
    {"floppyDisk", 8, true, K("floppyDisk"), 2},  {"fixedDisk", 24, true, K("fixedDisk"), 6},
    {"sinfo", 1402, true, K("sinfo"), 31},        {"sinfo1", 529, true, K("sinfo1"), 5},
    {"memodule", 804, true, K("memodule"), 11},   {"boardrev", 43, true, K("boardrev"), 5},
    {"cpumicropatch", 18, false, K("cpumicropatch"), 4}, {"pcislot", 287, true, K("pcislot"), 8},
    {"pcifunc", 117, true, K("pcifunc"), 10},     {"pcimem", 28, true, K("pcimem"), 7},
};
// The sum of the item sizes without padding; a row's data size may be larger, but not smaller.
constexpr unsigned packed(const mib_cat_kind &k) {
    unsigned n = 0;
    for (const mib_cat_item &it : k.items) n += it.size;
    return n;
}
// The name is tested first, so r.kind is followed only for a kind the catalogue knows.
constexpr bool rows_fit() {
    for (const kind_row &r : kinds)
        if (!mib_cat_kind_known(STDEQ_GROUP, r.name) || r.kind->items.size() != r.item_count ||
            packed(*r.kind) > r.data_size)
            return false;
    return true;
}
static_assert(rows_fit(), "every kind is in the catalogue with its item count, and its values fit its data size");

constexpr const kind_row *row_of(std::string_view name) {
    for (const kind_row &r : kinds)
        if (name == r.name) return &r;
    return nullptr;
}

using boardrev_k = kit_kind<"stdeq", "boardrev">;
using free_k = kit_kind<"stdeq", "free">;
using memodule_k = kit_kind<"stdeq", "memodule">;

// Kind "mem" with indexes 3, 0, 2 gives "mem.3.0.2"; without indexes the name is the bare kind, as
// for sinfo.
std::string registry_name(const char *kind, std::initializer_list<int> idx) {
    std::string name = kind;
    for (int i : idx) name += "." + std::to_string(i);
    return name;
}

// The number of indexes must equal the catalogue's index_len. A mismatch or an unknown kind gives
// null before anything is created or written.
mib_obj *build(const char *kind, int create, std::initializer_list<int> idx) {
    const kind_row *row = row_of(kind);
    if (!row || idx.size() != size_t(row->kind->index_len)) return nullptr;
    const std::string name = registry_name(kind, idx);
    mib_obj *obj = nullptr;
    if (create) {
        // sinfo has its own creator because its set callbacks must be handed over when the object
        // is created.
        obj = std::string_view(kind) == "sinfo" ? sinfo_object_create(stdeq_obj_path(name.c_str()).c_str())
                                                : stdeq_kind_object_create(kind, stdeq_obj_path(name.c_str()).c_str());
        // For slot and cpumicropatch the first write is left to a later call without create.
        if (obj && row->written_at_creation) stdeq_write_object(obj);
        return obj;
    }
    // Objects are looked up by group and name, while creation takes the path from stdeq_obj_path;
    // both use the same registry name, so they must be formed alike.
    obj = find_obj(&obj_list, 0, (std::string(STDEQ_GROUP) + "/" + name).c_str());
    if (obj) stdeq_write_object(obj);
    return obj;
}

}  // namespace

mib_obj *stdeq_kind_object_create(const char *kind, const char *path) {
    const kind_row *row = row_of(kind);
    if (!row) return nullptr;
    // sinfo1 is a module row like common.1, so it is filled with its index, name, version and
    // purpose here and needs no later step for them. The index 1 is the one sinfo1_object puts
    // into the name.
    if (std::string_view(kind) == "sinfo1")
        return os_module_create(*row->kind, path, row->data_size,
                                {1, "Varnel Standard Equipment Agent for Linux", "NA", nullptr,
                                 "To gather Standard Equipment data for Linux."});
    mib_obj *o = cat_create_obj(&obj_list, *row->kind, path, row->data_size);
    // A board revision names its board and revisions "N/A" until filled.
    if (const kit_object<boardrev_k> b(o); b && row->kind == &boardrev_k::kind) {
        // Set before build writes the new object, so even the first file of a boardrev holds these
        // texts.
        b.set_text("vrnSiBoardRevId", "N/A");
        b.set_text("vrnSiBoardRevCur", "N/A");
        b.set_text("vrnSiBoardRevPrev", "N/A");
    }
    return o;
}

mib_obj *sinfo_object_create(const char *path) {
    constexpr sinfo_k::item writable[] = {"vrnSiReboot", "vrnSiFormFactor", "vrnSiRackServerShutdownRole",
                                          "vrnSiRackServerMasterName", "vrnSiRebootFlags"};
    // The array has one place per sinfo item, in catalogue order. Only the items named above get
    // the callback; the others stay null. An item that is to accept sets through sinfo_set_action
    // has to be added to that list.
    set_callback cb[sinfo_k::count] = {};
    for (const sinfo_k::item &it : writable) cb[it.index] = sinfo_set_action;
    // row_of can be followed unchecked here, because "sinfo" is a row of the table.
    const kit_object<sinfo_k> o(cat_create_obj(&obj_list, sinfo_k::kind, path, row_of("sinfo")->data_size, cb));
    if (!o) return nullptr;
    struct preset {
        sinfo_k::number item;
        int32_t value;
    };
    // Starting values for the inventory to replace where it learns better; an item not listed here
    // gets no value from this table.
    constexpr preset presets[] = {
        {"vrnSiFlashRomSupport", 1},        {"vrnSiAuxiliaryInput", 3},       {"vrnSiPowerOnPassword", 1},
        {"vrnSiNetServerMode", 1},          {"vrnSiQuickLockPassword", 1},    {"vrnSiQuickBlank", 1},
        {"vrnSiDisketteBootControl", 1},    {"vrnSiSerialPortAControl", 1},   {"vrnSiSerialPortBControl", 1},
        {"vrnSiParallelPortControl", 1},    {"vrnSiFloppyDiskControl", 1},    {"vrnSiFixedDiskControl", 1},
        {"vrnSiFormFactor", 1},             {"vrnSiMibRevMajor", 1},          {"vrnSiMibRevMinor", 17},
        {"vrnSiMibCondition", 1},           {"vrnSiOsCommonPollFreq", 60},    {"vrnSiRackServerShutdownRole", 1},
    };
    for (const preset &p : presets) o.set(p.item, p.value);
    o.set_text("vrnSiCurRevDate", "N/A");
    o.set_text("vrnSiPrevRevDate", "N/A");
    mib_item &date = o.record("vrnSiQuickTestRomDate");
    // Gives the date its full length from the start, although no bytes are filled in here.
    date.cur_len = date.max_size;
    // Runs after the presets, so nothing it sets is overwritten by them.
    reboot_items_init(o.obj());
    return o.obj();
}

// The order inside the braces is the order of the numbers in the object's name, so changing it
// would rename files and break later lookups. Each list must stay as long as the kind's index_len,
// or the builder gives null.
mib_obj *slot_object(int c, int s) { return build("slot", c, {s}); }
mib_obj *func_object(int c, int s, int f) { return build("func", c, {s, f}); }
mib_obj *mem_object(int c, int s, int f, int n) { return build("mem", c, {s, f, n}); }
mib_obj *irq_object(int c, int s, int f, int n) { return build("irq", c, {s, f, n}); }
mib_obj *dma_object(int c, int s, int f, int n) { return build("dma", c, {s, f, n}); }
mib_obj *port_object(int c, int s, int f, int n) { return build("port", c, {s, f, n}); }
mib_obj *init_object(int c, int s, int f, int n) { return build("init", c, {s, f, n}); }
mib_obj *serial_object(int c, int n) { return build("serial", c, {n}); }
mib_obj *parallel_object(int c, int n) { return build("parallel", c, {n}); }
mib_obj *floppy_object(int c, int n) { return build("floppyDisk", c, {n}); }
mib_obj *fixed_disk_object(int c, int n) { return build("fixedDisk", c, {n}); }
mib_obj *sinfo_object(int c) { return build("sinfo", c, {}); }
mib_obj *sinfo1_object(int c) { return build("sinfo1", c, {1}); }
mib_obj *memodule_object(int c, int b, int m) { return build("memodule", c, {b, m}); }
mib_obj *boardrev_object(int c, int s, int n) { return build("boardrev", c, {s, n}); }
mib_obj *cpumicropatch_object(int c, int n) { return build("cpumicropatch", c, {n}); }
mib_obj *pcislot_object(int c, int b, int d) { return build("pcislot", c, {b, d}); }
mib_obj *pcifunc_object(int c, int b, int d, int f) { return build("pcifunc", c, {b, d, f}); }
mib_obj *pcimem_object(int c, int b, int d, int f, int n) { return build("pcimem", c, {b, d, f, n}); }

// The lookup does not go through build, which would write the object before the new length is in
// place. A length above max_size is cut to max_size, a negative one keeps the present length, and
// with create set the length is ignored.
mib_obj *free_object(int create, int s, int f, int length) {
    if (create) return build("free", 1, {s, f});
    const std::string name = std::string(STDEQ_GROUP) + "/" + registry_name("free", {s, f});
    const kit_object<free_k> o(find_obj(&obj_list, 0, name.c_str()));
    if (!o) return nullptr;
    mib_item &value = o.record("vrnSeEisaFreeFormValue");
    if (length >= 0) value.cur_len = uint16_t(length < value.max_size ? length : value.max_size);
    stdeq_write_object(o.obj());
    return o.obj();
}

// Creates the object directly instead of through build, so that its file is written once and
// already filled. The two arguments form only the name; the index items come from the record.
mib_obj *memodule_copy(const memodule_record &rec, int board, int module) {
    const std::string name = registry_name("memodule", {board, module});
    mib_obj *o = stdeq_kind_object_create("memodule", stdeq_obj_path(name.c_str()).c_str());
    if (!o) return nullptr;
    memodule_fill(o, rec);
    stdeq_write_object(o);
    return o;
}

// Sets six of the kind's eleven items and leaves the other five as they are. Without a usable
// object it does nothing, and the caller has to write the result.
void memodule_fill(mib_obj *memodule, const memodule_record &rec) {
    const kit_object<memodule_k> o(memodule);
    if (!o) return;
    o.set("vrnSiMemBoardIndex", rec.board);
    o.set("vrnSiMemModuleIndex", rec.module);
    o.set("vrnSiMemModuleSize", rec.size_kb);
    o.set("vrnSiMemModuleType", rec.type);
    o.set("vrnSiMemModuleSpeed", rec.speed_ns);
    o.set("vrnSiMemModuleTechnology", rec.technology);
}
