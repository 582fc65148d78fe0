/*
 * Publishes value images as registry objects, creating those not yet in obj_list and writing a
 * file only when something differs. fca_writer and fca_update_object both end in store(), which
 * also sets the seen mark in the object's trailer word. After a poll that rebuilt, every surviving
 * object must have been stored with `changed` set before fca_sweep_unseen runs, since the sweep
 * deletes whatever is unmarked.
 */
#include "agents/fibre/objects.h"

#include <cstdlib>
#include <cstring>

#include "agents/fibre/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/registry.h"

namespace {

constexpr uint32_t SEEN = 1;

// The last word of the data area. Ten bytes of values round up to 12, so data_size is 16 and the
// trailer sits at offset 12, clear of the values.
uint32_t *trailer(mib_obj *o) { return reinterpret_cast<uint32_t *>(obj_data(o) + o->data_size - 4); }

// Objects are looked up by directory and file: "/a/fca/box.1" becomes "fca/box.1". A path with
// fewer than two slashes is returned whole.
std::string object_name(const std::string &path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return path;
    const size_t before = path.rfind('/', last - 1);
    return before == std::string::npos ? path : path.substr(before + 1);
}

// A new object of the agent, its trailer cleared; null after the message.
mib_obj *made(mib_obj *o, const char *path) {
    if (!o) {
        log_printf(stderr, "do_fca_init can't create_obj \n  path=%s\n", path);
        return nullptr;
    }
    *trailer(o) = 0;
    return o;
}

// Sets the seen mark when `changed` and writes the file when the values
// differ from the object's (or it is `fresh`).
int store(mib_obj *o, const std::string &path, const fca_values &v, bool changed, bool fresh) {
    // The size check protects the copy and the trailer access below: an object found under this
    // name but laid out with another size is refused.
    if (!o || o->data_size != fca_data_size(v.kind)) {
        log_printf(stderr, "\nCannot create object with path = %s\n", path.c_str());
        return -1;
    }
    // Marking comes before the comparison, because an unchanged object returns early and would
    // otherwise be swept.
    if (changed) *trailer(o) |= SEEN;
    mib_item *items = obj_items(o);
    bool same = !fresh && std::memcmp(obj_data(o), v.bytes.data(), v.bytes.size()) == 0;
    // Current lengths of RAW items live in the item table, outside the compared bytes, so a change
    // of length alone must be checked separately.
    for (const auto &r : v.raw_lengths) same = same && items[r.item].cur_len == r.len;
    if (same) return 0;
    std::memcpy(obj_data(o), v.bytes.data(), v.bytes.size());
    for (const auto &r : v.raw_lengths) items[r.item].cur_len = r.len;
    log_data(o);   // reports its own failure; the next change writes again
    return 0;
}

// A null from made() goes on to store(), which reports it and returns -1.
int update_misc(const misc_spec &spec, const std::string &path, const fca_values &v, bool changed) {
    mib_obj *o = misc_find(spec);
    const bool fresh = !o;
    if (fresh) o = made(misc_create(spec, path.c_str()), path.c_str());
    return store(o, path, v, changed, fresh);
}

}  // namespace

mib_obj *do_fca_init(const char *path, const mib_cat_kind &kind) {
    return made(cat_create_obj(&obj_list, kind, path, fca_data_size(kind)), path);
}

mib_obj *fca_find_object(const std::string &path) { return find_obj(&obj_list, 0, object_name(path).c_str()); }

int fca_update_object(const std::string &path, const fca_values &v, bool changed) {
    mib_obj *o = fca_find_object(path);
    if (!o) o = do_fca_init(path.c_str(), v.kind);
    return store(o, path, v, changed, false);
}

int fca_seen(const mib_obj *obj) {
    return (*trailer(const_cast<mib_obj *>(obj)) & SEEN) ? 1 : 0;
}

// Takes objects from the head and appends the kept ones at the tail, which preserves their order.
// Clearing each mark makes the next rebuild prove the object present again.
void fca_sweep_unseen() {
    queue_t kept = nullptr;
    while (auto *o = static_cast<mib_obj *>(queue_remove(&obj_list, Q_HEAD))) {
        if (*trailer(o) & SEEN) {
            *trailer(o) &= ~SEEN;
            queue_insert(&kept, o, Q_TAIL);
        } else {
            // The path is read from the object, so the file has to go before the memory.
            remove_file(o->path);
            std::free(o);
        }
    }
    obj_list = kept;
}

void fca_writer::store(const std::string &file, const fca_values &v, const misc_spec *misc) {
    // The first failure latches: later calls do nothing until `failed` is reset or a new writer is
    // used.
    if (failed) return;
    const std::string path = fca_group().path(file.c_str());
    const int rc = misc ? update_misc(*misc, path, v, changed) : fca_update_object(path, v, changed);
    if (rc != 0) {
        log_printf(stderr, "\nCannot update table, path = %s\n", path.c_str());
        failed = true;
    }
}

std::string fca_indexed(const char *object, unsigned a) { return std::string(object) + "." + std::to_string(a); }
std::string fca_indexed(const char *object, unsigned a, unsigned b) {
    return fca_indexed(object, a) + "." + std::to_string(b);
}
