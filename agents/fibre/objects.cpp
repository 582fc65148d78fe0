#include "agents/fibre/objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/registry.h"
#include "agents/fibre/state.h"
#include "le_bytes.h"

namespace {

constexpr uint32_t SEEN = 1;

uint32_t *trailer(mib_obj *o) { return reinterpret_cast<uint32_t *>(obj_data(o) + o->data_size - 4); }

std::string object_name(const std::string &path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return path;
    const size_t before = path.rfind('/', last - 1);
    return before == std::string::npos ? path : path.substr(before + 1);
}

}  // namespace

unsigned fca_data_size(const mib_cat_kind &kind) { return (cat_packed_size(kind) + 3) / 4 * 4 + 4; }

fca_image::fca_image(const mib_cat_kind &kind) : kind_(kind), bytes_(fca_data_size(kind) - 4, 0) {}

int fca_image::find(std::string_view item, size_t *off, uint16_t *size) const {
    size_t at = 0;
    for (size_t i = 0; i < kind_.items.size(); ++i) {
        if (item == kind_.items[i].name) {
            *off = at;
            *size = kind_.items[i].size;
            return int(i);
        }
        at += kind_.items[i].size;
    }
    log_printf(stderr, "fca: object %s has no item %.*s\n", kind_.object, int(item.size()), item.data());
    return -1;
}

void fca_image::u32(std::string_view item, uint32_t v) {
    size_t off;
    uint16_t size;
    if (find(item, &off, &size) >= 0 && size >= 4) put_le32(&bytes_[off], v);
}

void fca_image::text(std::string_view item, std::string_view v, size_t copy) {
    size_t off;
    uint16_t size;
    if (find(item, &off, &size) < 0 || size == 0) return;
    size_t n = std::min(std::min(v.size(), copy), size_t(size - 1));
    if (const size_t nul = v.substr(0, n).find('\0'); nul != std::string_view::npos) n = nul;
    std::memset(&bytes_[off], 0, size);
    std::memcpy(&bytes_[off], v.data(), n);
}

void fca_image::raw(std::string_view item, const void *p, size_t n) {
    size_t off;
    uint16_t size;
    const int i = find(item, &off, &size);
    if (i < 0) return;
    n = std::min(n, size_t(size));
    std::memset(&bytes_[off], 0, size);
    if (n) std::memcpy(&bytes_[off], p, n);
    for (auto &r : raw_)
        if (r.item == i) {
            r.len = uint16_t(n);
            return;
        }
    raw_.push_back({i, uint16_t(n)});
}

void fca_image::copy_from(const mib_obj *obj) {
    if (obj && obj->data_size == bytes_.size() + 4) std::memcpy(bytes_.data(), obj_data(obj), bytes_.size());
}

mib_obj *do_fca_init(const char *path, const mib_cat_kind &kind) {
    mib_obj *o = cat_create_obj(&obj_list, kind, path, fca_data_size(kind));
    if (!o) {
        log_printf(stderr, "do_fca_init can't create_obj \n  path=%s\n", path);
        return nullptr;
    }
    *trailer(o) = 0;
    return o;
}

mib_obj *fca_find_object(const std::string &path) { return find_obj(&obj_list, 0, object_name(path).c_str()); }

int fca_update_object(const std::string &path, const fca_image &image, bool changed) {
    mib_obj *o = fca_find_object(path);
    if (!o) o = do_fca_init(path.c_str(), image.kind());
    if (!o || o->data_size != image.bytes().size() + 4) {
        log_printf(stderr, "\nCannot create object with path = %s\n", path.c_str());
        return -1;
    }
    if (changed) *trailer(o) |= SEEN;
    mib_item *items = obj_items(o);
    bool same = std::memcmp(obj_data(o), image.bytes().data(), image.bytes().size()) == 0;
    for (const auto &r : image.raw_lengths()) same = same && items[r.item].cur_len == r.len;
    if (same) return 0;
    std::memcpy(obj_data(o), image.bytes().data(), image.bytes().size());
    for (const auto &r : image.raw_lengths()) items[r.item].cur_len = r.len;
    log_data(o);   // reports its own failure; the next change writes again
    return 0;
}

int fca_seen(const mib_obj *obj) {
    return (*trailer(const_cast<mib_obj *>(obj)) & SEEN) ? 1 : 0;
}

void fca_sweep_unseen() {
    queue_t kept = nullptr;
    while (auto *o = static_cast<mib_obj *>(queue_remove(&obj_list, Q_HEAD))) {
        if (*trailer(o) & SEEN) {
            *trailer(o) &= ~SEEN;
            queue_insert(&kept, o, Q_TAIL);
        } else {
            remove_file(o->path);
            std::free(o);
        }
    }
    obj_list = kept;
}

void fca_writer::operator()(const std::string &file, const fca_image &img) {
    if (failed) return;
    const std::string path = fca_group().path(file.c_str());
    if (fca_update_object(path, img, changed) != 0) {
        log_printf(stderr, "\nCannot update table, path = %s\n", path.c_str());
        failed = true;
    }
}

std::string fca_indexed(const char *object, unsigned a) { return std::string(object) + "." + std::to_string(a); }
std::string fca_indexed(const char *object, unsigned a, unsigned b) {
    return fca_indexed(object, a) + "." + std::to_string(b);
}
