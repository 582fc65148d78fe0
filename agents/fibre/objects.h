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
#include <vector>

#include "common/obj.h"
#include "mib/cat_types.h"

// The data size of a kind: its values rounded up to a word, and the trailer.
unsigned fca_data_size(const mib_cat_kind &kind);

// The values of one object laid out as its kind's data area (without the
// trailer word), and the current lengths of its RAW items.
class fca_image {
public:
    explicit fca_image(const mib_cat_kind &kind);
    // The item's value; a name the kind lacks is a programming error that
    // leaves the image as it was.
    void u32(std::string_view item, uint32_t v);
    // An unknown 8-bit value (255) or 16-bit value (65535) goes out as -1.
    void u8_or_unknown(std::string_view item, uint8_t v) { u32(item, v == 255 ? 0xFFFFFFFFu : v); }
    void u16_or_unknown(std::string_view item, int64_t v) { u32(item, v < 0 || v == 65535 ? 0xFFFFFFFFu : uint32_t(v)); }
    // At most `copy` bytes of the text, always ending inside the item.
    void text(std::string_view item, std::string_view v, size_t copy);
    // Bytes of a RAW item, cut to its size; its current length.
    void raw(std::string_view item, const void *bytes, size_t n);
    // The image starts as a copy of an object's values.
    void copy_from(const mib_obj *obj);

    const mib_cat_kind &kind() const { return kind_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    struct raw_len {
        int item;
        uint16_t len;
    };
    const std::vector<raw_len> &raw_lengths() const { return raw_; }

private:
    int find(std::string_view item, size_t *off, uint16_t *size) const;
    const mib_cat_kind &kind_;
    std::vector<uint8_t> bytes_;
    std::vector<raw_len> raw_;
};

// Writes objects into the agent's group directory, by file name, until
// the first that cannot be made ("Cannot update table" on stderr); the
// ones after it are not touched.
struct fca_writer {
    bool changed;   // this poll rebuilt after a change: seen marks are set
    bool failed = false;
    void operator()(const std::string &file, const fca_image &img);
};
// "<object>.<a>" and "<object>.<a>.<b>".
std::string fca_indexed(const char *object, unsigned a);
std::string fca_indexed(const char *object, unsigned a, unsigned b);

// The object of `path`, made when it is new; the seen mark set when
// `changed`; the file written when the image differs. 0, or -1 when the
// object could not be made.
int fca_update_object(const std::string &path, const fca_image &image, bool changed);
// A new object of `kind` for `path` in obj_list, with its trailer cleared.
mib_obj *do_fca_init(const char *path, const mib_cat_kind &kind);
// The object named by `path`'s last two parts, when there is one.
mib_obj *fca_find_object(const std::string &path);
// Removes every object without the seen mark (file and memory) and clears
// the mark of the others; the order of the rest stays.
void fca_sweep_unseen();
// 1 when the object carries the seen mark.
int fca_seen(const mib_obj *obj);
