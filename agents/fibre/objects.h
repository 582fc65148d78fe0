// How every object of this agent is published: a value image built from
// the tree is compared with the object's data area and the file written
// only when they differ; a trailer word behind the values carries the seen
// mark by which a poll that rebuilt after a change sweeps away the objects
// of hardware that has gone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/miscobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "mib/cat_types.h"

// The agent's kinds, all in its group "fca".
template <cat_name Object>
using fca_kind = kit_kind<"fca", Object>;

// The data size of a kind: its values rounded up to a word, and the trailer.
constexpr unsigned fca_data_size(const mib_cat_kind &kind) {
    unsigned n = 0;
    for (const mib_cat_item &it : kind.items) n += it.size;
    return (n + 3) / 4 * 4 + 4;
}

// Values staged in an image: an unknown 8-bit value (255) or 16-bit value
// (65535, or below 0) goes out as -1; a text is first cut to `copy` bytes
// and always ends inside the item.
template <class K>
void u8_or_unknown(kit_image<K> &img, typename K::number it, uint8_t v) {
    img.set(it, v == 255 ? -1 : int32_t(v));
}
template <class K>
void u16_or_unknown(kit_image<K> &img, typename K::number it, int64_t v) {
    img.set(it, v < 0 || v == 65535 ? -1 : int32_t(v));
}
template <class K>
void fca_set_text(kit_image<K> &img, typename K::text it, std::string_view v, size_t copy) {
    img.set_text(it, v.substr(0, copy));
}

// An image as the object receives it: the kind's values laid out as its
// data area (without the trailer word) and the current lengths of the RAW
// items it set.
struct fca_values {
    const mib_cat_kind &kind;
    std::span<const unsigned char> bytes;
    std::span<const kit_raw_len> raw_lengths;
};
template <class K>
fca_values fca_values_of(const kit_image<K> &img) {
    return {K::kind, img.bytes(), img.raw_lengths()};
}

// Writes objects into the agent's group directory, by file name, until
// the first that cannot be made ("Cannot update table" on stderr); the
// ones after it are not touched.
struct fca_writer {
    bool changed;   // this poll rebuilt after a change: seen marks are set
    bool failed = false;
    template <class K>
    void operator()(const std::string &file, const kit_image<K> &img) {
        store(file, fca_values_of(img), nullptr);
    }
    // The misc object of `spec`, made by the misc helper when it is new.
    template <class K>
    void misc(const misc_spec &spec, const kit_image<K> &img) {
        store(spec.kind->object, fca_values_of(img), &spec);
    }

private:
    void store(const std::string &file, const fca_values &v, const misc_spec *misc);
};
// "<object>.<a>" and "<object>.<a>.<b>".
std::string fca_indexed(const char *object, unsigned a);
std::string fca_indexed(const char *object, unsigned a, unsigned b);

// The object of `path`, made when it is new; the seen mark set when
// `changed`; the file written when the image differs. 0, or -1 when the
// object could not be made.
int fca_update_object(const std::string &path, const fca_values &values, bool changed);
template <class K>
int fca_update_object(const std::string &path, const kit_image<K> &img, bool changed) {
    return fca_update_object(path, fca_values_of(img), changed);
}
// A new object of `kind` for `path` in obj_list, with its trailer cleared.
mib_obj *do_fca_init(const char *path, const mib_cat_kind &kind);
// The object named by `path`'s last two parts, when there is one.
mib_obj *fca_find_object(const std::string &path);
// Removes every object without the seen mark (file and memory) and clears
// the mark of the others; the order of the rest stays.
void fca_sweep_unseen();
// 1 when the object carries the seen mark.
int fca_seen(const mib_obj *obj);
