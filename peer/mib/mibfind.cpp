// From an object identifier to a MIB definition and a registry object:
// bisection over mibdefsarray, the definition's file, the next existing
// instance for GETNEXT.
#include "peer/mib/mibfind.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/obj.h"
#include "common/paths.h"
#include "common/registry.h"
#include "peer/mib/objcache.h"

namespace {

// Sub-identifiers of `oid` that name the instance of `def`.
int instance_len(const mibdef &def) {
    return def.pairs_ptr->entry_type == TABLE ? def.pairs_ptr->index_len : 1;
}

// The identifier is compared before the pairs row is read: the bisection
// then touches one row, not one per step.
bool covers(const mibdef &def, const vrn_oid *oid) {
    int n = def.oid->len;
    return oid->len > n && std::memcmp(oid->ids, def.oid->ids, sizeof(uint32_t) * static_cast<size_t>(n)) == 0 &&
           oid->len == n + instance_len(def);
}

// The file of the object `obj_path` (group directory "/" object) with the
// index values, under the registry root.
std::string object_file(const char *obj_path, const int *index, int count) {
    std::string path = registry_root();
    path.append("/").append(obj_path);
    char digits[16];
    for (int i = 0; i < count; ++i) {
        path += '.';
        path.append(digits, std::to_chars(digits, digits + sizeof digits, index[i]).ptr);
    }
    return path;
}

// Reads `path` and finds the row's item in it; empty when either fails.
found_obj read_item(const std::string &path, pairs_row *row, int *itemnum, FILE *out, const char *who) {
    mib_obj *owned = nullptr;
    found_obj obj(cached_obj(path, &owned), owned);
    if (!obj) return {};
    int n = pairs_item_number(row, obj.get(), out, who);
    if (n < 0) return {};
    *itemnum = n;
    return obj;
}

// The instance after `index` is what a walk asks for next: its file is
// read ahead once the reply is out (cache_read_ahead).
void expect_after(const char *obj_path, int *index, int count) {
    if (count <= 0 || index[count - 1] == INT_MAX) return;
    ++index[count - 1];
    cache_expect(object_file(obj_path, index, count));
    --index[count - 1];
}

// `def` followed by the sub-identifiers of `index` (".a.b" as an object's
// name ends), each read as vrn_make_oid_from_dot reads the dotted text.
vrn_oid *oid_with_index(const vrn_oid *def, const char *index) {
    size_t count = static_cast<size_t>(def->len);
    for (const char *c = index; *c; ++c) count += *c == '.';
    if (count > INT16_MAX) return nullptr;
    uint32_t ids[128];
    std::vector<uint32_t> more;
    uint32_t *at = count <= sizeof ids / sizeof ids[0] ? ids : (more.resize(count), more.data());
    std::memcpy(at, def->ids, sizeof(uint32_t) * static_cast<size_t>(def->len));
    const char *p = index + 1;
    for (size_t i = static_cast<size_t>(def->len); i < count; ++i) {
        at[i] = static_cast<uint32_t>(std::strtoll(p, nullptr, 10));
        const char *next = std::strchr(p, '.');
        p = next ? next + 1 : p + std::strlen(p);
    }
    return vrn_make_oid(at, static_cast<int>(count));
}

}  // namespace

found_obj &found_obj::operator=(found_obj &&o) noexcept {
    if (this != &o) {
        std::free(owned_);
        obj_ = o.obj_;
        owned_ = o.owned_;
        o.obj_ = o.owned_ = nullptr;
    }
    return *this;
}

found_obj::~found_obj() { std::free(owned_); }

mib_obj *found_obj::release() {
    mib_obj *out = owned_;
    if (!out && obj_) {
        out = static_cast<mib_obj *>(std::malloc(obj_->size));
        if (out) std::memcpy(out, obj_, obj_->size);
    }
    obj_ = owned_ = nullptr;
    return out;
}

int find_mibdef(const vrn_oid *oid, mibdef **def, std::string *path) {
    int low = 0, high = mibdefs_count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        mibdef &d = mibdefsarray[middle].def;
        if (covers(d, oid)) {
            *def = &d;
            if (path) {
                // A table's instance part, as signed values (the registry's form).
                int count = d.pairs_ptr->entry_type == TABLE ? d.pairs_ptr->index_len : 0;
                *path = object_file(d.pairs_ptr->path, nullptr, 0);
                char digits[16];
                for (int i = 0; i < count; ++i) {
                    *path += '.';
                    const auto value = static_cast<int32_t>(oid->ids[d.oid->len + i]);
                    path->append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
                }
            }
            return 0;
        }
        if (vrn_oid_compare(oid, d.oid) < 0) high = middle - 1;
        else low = middle + 1;
    }
    return -1;
}

int find_mib_obj(const vrn_oid *oid, found_obj *obj, int *itemnum) {
    mibdef *def = nullptr;
    std::string path;
    if (find_mibdef(oid, &def, &path) != 0) return -1;
    found_obj o = read_item(path, def->pairs_ptr, itemnum, stderr, "get_mib_obj");
    if (!o) return -1;
    *obj = std::move(o);
    return 0;
}

int get_mib_obj(const vrn_oid *oid, mib_obj **obj, int *itemnum) {
    found_obj o;
    if (find_mib_obj(oid, &o, itemnum) != 0) return -1;
    mib_obj *own = o.release();
    if (!own) return -1;
    *obj = own;
    return 0;
}

int find_next_mibdef(const vrn_oid *oid) {
    int low = 0, high = mibdefs_count - 1, after = -1;
    while (low <= high) {
        int middle = (low + high) / 2;
        const mibdef &d = mibdefsarray[middle].def;
        int common = oid->len < d.oid->len ? oid->len : d.oid->len;
        int diff = 0;
        for (int i = 0; i < common && diff == 0; ++i)
            if (oid->ids[i] != d.oid->ids[i]) diff = oid->ids[i] < d.oid->ids[i] ? -1 : 1;
        if (diff < 0 || (diff == 0 && d.oid->len > oid->len)) {
            after = middle;
            high = middle - 1;
        } else if (diff > 0) {
            low = middle + 1;
        } else if (d.pairs_ptr->entry_type == SCALAR && d.oid->len < oid->len) {
            // At or past the scalar's one instance.
            low = middle + 1;
        } else {
            return middle;
        }
    }
    return after;
}

found_obj find_first_obj(const vrn_oid *request, int pos, int *itemnum, const vrn_oid **def_oid) {
    const mibdef &d = mibdefsarray[pos].def;
    pairs_row *row = d.pairs_ptr;
    *def_oid = d.oid;
    if (row->entry_type == SCALAR)
        return read_item(object_file(row->path, nullptr, 0), row, itemnum, stdout, "get_first_obj");

    // A table: the request's sub-identifiers after the definition's are
    // the index to start after; a definition wholly after the request
    // starts at its first instance.
    int count = 0;
    int *start = nullptr;
    int n = d.oid->len;
    if (request->len > n && std::memcmp(request->ids, d.oid->ids, sizeof(uint32_t) * static_cast<size_t>(n)) == 0) {
        count = request->len - n;
        start = static_cast<int *>(std::malloc(sizeof(int) * static_cast<size_t>(count)));
        if (!start) return {};
        for (int i = 0; i < count; ++i) start[i] = static_cast<int>(request->ids[n + i]);
    }
    // A walk asks for the instance one after the last: read it at once,
    // without first looking whether its file is there.
    if (count > 0 && count <= REG_WALK_MAX && start[count - 1] != INT_MAX) {
        ++start[count - 1];
        found_obj obj = read_item(object_file(row->path, start, count), row, itemnum, stdout, "get_first_obj");
        if (obj) {
            expect_after(row->path, start, count);
            std::free(start);
            return obj;
        }
        --start[count - 1];
    }
    int *next = registry_get_next(row->path, start, &count);
    std::free(start);
    if (!next) return {};
    found_obj obj = read_item(object_file(row->path, next, count), row, itemnum, stdout, "get_first_obj");
    if (obj) expect_after(row->path, next, count);
    return obj;
}

mib_obj *get_first_obj(const vrn_oid *request, int pos, int *itemnum, const vrn_oid **def_oid) {
    return find_first_obj(request, pos, itemnum, def_oid).release();
}

int find_next_mib_obj(const vrn_oid *oid, found_obj *obj, int *itemnum, vrn_oid **next) {
    int pos = find_next_mibdef(oid);
    if (pos < 0) return -1;
    found_obj found;
    const vrn_oid *def_oid = nullptr;
    for (; pos < mibdefs_count; ++pos)
        if ((found = find_first_obj(oid, pos, itemnum, &def_oid))) break;
    if (!found) return -1;

    // The definition's identifier and the object's index, from its name.
    char name[OBJ_NAME_LEN + 1] = {};
    std::memcpy(name, found.get()->name, OBJ_NAME_LEN);
    const char *dot = std::strchr(name, '.');
    vrn_oid *out = oid_with_index(mibdefsarray[pos].def.oid, dot ? dot : ".0");
    if (!out) {
        log_printf(stderr, "getnext_mib_obj: make outoid failed\n");
        return -1;
    }
    *obj = std::move(found);
    *next = out;
    return 0;
}

int getnext_mib_obj(const vrn_oid *oid, mib_obj **obj, int *itemnum, vrn_oid **next) {
    found_obj found;
    vrn_oid *out = nullptr;
    if (find_next_mib_obj(oid, &found, itemnum, &out) != 0) return -1;
    mib_obj *own = found.release();
    if (!own) {
        vrn_free_oid(out);
        return -1;
    }
    *obj = own;
    *next = out;
    return 0;
}
