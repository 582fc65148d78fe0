// Objects of a catalogue kind, their items named at compile time.
//
//     using accel_k = kit_kind<"arx", "accel">;
//     kit_object<accel_k> o(cat_create_obj(&obj_list, accel_k::kind, path));
//     o.set("vrnDaAccelStatus", status);
//     o.set_text("vrnDaAccelSerialNumber", serial);
//
// The kind is looked up in the catalogue (mib/catalogue.h), or given as a
// constexpr kind of the program's own (kit_own_kind), and each item name
// in the kind when the program is compiled: a kind or an item the
// catalogue lacks, or a setter of the wrong type for the item, does not
// build. An item handle holds the item's position, size and place in the
// data area, so a set is one store at a constant offset, with no lookup
// when the program runs. The setters write the bytes obj_set_int,
// obj_set_text and obj_set_raw (common/catobj.h) write.
//
// Objects are those cat_create_obj builds: item i's value at the sum of
// the sizes of the items before it, from the start of the data area; the
// data area may be larger than the values (the agent's own layout).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "mib/catalogue.h"
#include "obj_image.h"

// A name as a template argument: kit_kind<"arx", "accel">.
template <std::size_t N>
struct cat_name {
    char s[N] = {};
    consteval cat_name(const char (&t)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = t[i];
    }
    constexpr std::string_view view() const { return {s, N - 1}; }
};

namespace objkit_detail {

// Never defined and reached only where a consteval function refuses its
// argument: calling them is what stops the build, and their names are
// what the compiler's message shows.
void kind_not_in_catalogue();
void item_not_in_kind();
void item_not_a_32_bit_number();
void item_not_text();
void item_not_bytes();

// The writes of obj_set_text / obj_set_raw over one value of `size` bytes.
inline void put_text(unsigned char *at, uint16_t size, std::string_view v) {
    std::memset(at, 0, size);
    if (size == 0) return;
    std::size_t n = std::min<std::size_t>(v.size(), size - 1u);
    if (const std::size_t nul = v.substr(0, n).find('\0'); nul != std::string_view::npos) n = nul;
    if (n) std::memcpy(at, v.data(), n);
}
inline void put_text(unsigned char *at, uint16_t size, const char *v) {
    put_text(at, size, std::string_view(v, size ? strnlen(v, size - 1u) : 0));
}
inline uint16_t put_raw(unsigned char *at, uint16_t size, const void *p, std::size_t n) {
    std::memset(at, 0, size);
    n = std::min<std::size_t>(n, size);
    if (n) std::memcpy(at, p, n);
    return static_cast<uint16_t>(n);
}

}  // namespace objkit_detail

// The catalogue's kind of files "<dir>/<object>[.<index>...]" (the first,
// as mib_cat_kind_find). Evaluated only at compile time: a kind the
// catalogue lacks does not build. It returns a reference and tests no
// pointer against null: GCC 12 with -fsanitize=null (part of
// -fsanitize=undefined) does not take such a test of a catalogue address
// as a constant expression.
consteval const mib_cat_kind &kit_require_kind(std::string_view dir, std::string_view object) {
    for (const mib_cat_group *g : mib_catalogue)
        for (const mib_cat_kind &k : g->kinds)
            if (dir == k.dir && object == k.object) return k;
    objkit_detail::kind_not_in_catalogue();
    return mib_catalogue[0]->kinds[0];
}

// Where a kit kind's rows come from: the catalogue's kind of that name, or
// a kind a program defines itself (a constexpr mib_cat_kind of its own,
// for objects that no MIB definition serves, as a test agent's).
template <cat_name Dir, cat_name Object>
struct kit_catalogue_kind {
    static constexpr const mib_cat_kind &kind = kit_require_kind(Dir.view(), Object.view());
};
template <const mib_cat_kind &Kind>
struct kit_own_source {
    static constexpr const mib_cat_kind &kind = Kind;
};

// One object kind, and handles of its items.
template <class Source>
struct kit_kind_of {
    static constexpr const mib_cat_kind &kind = Source::kind;
    static constexpr std::size_t count = kind.items.size();
    // Bytes the values take, one after another in item order.
    static constexpr unsigned packed_size = [] {
        unsigned n = 0;
        for (const mib_cat_item &it : kind.items) n += it.size;
        return n;
    }();
    static constexpr std::size_t raw_count = [] {
        std::size_t n = 0;
        for (const mib_cat_item &it : kind.items) n += it.type == RAW;
        return n;
    }();
    // The start of the data area, from the start of an object of the kind.
    static constexpr uint32_t data_at = OBJ_HEADER_SIZE + ITEM_SIZE * count;

    // An item of the kind, by its name; a name the kind lacks does not build.
    struct item {
        int index = -1;        // position in the kind's items (the item record)
        uint32_t offset = 0;   // of its value in the data area
        uint16_t size = 0;
        uint8_t type = 0;
        consteval item(const char *name) {
            const std::string_view n = name;
            uint32_t at = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const mib_cat_item &it = kind.items[i];
                if (n == it.name) {
                    index = static_cast<int>(i);
                    offset = at;
                    size = it.size;
                    type = it.type;
                    return;
                }
                at += it.size;
            }
            objkit_detail::item_not_in_kind();
        }
    };
    // A SIGNED or UNSIGNED item of 4 bytes.
    struct number : item {
        consteval number(const char *name) : item(name) {
            if ((this->type != SIGNED && this->type != UNSIGNED) || this->size != 4)
                objkit_detail::item_not_a_32_bit_number();
        }
    };
    // A STRING item.
    struct text : item {
        consteval text(const char *name) : item(name) {
            if (this->type != STRING) objkit_detail::item_not_text();
        }
    };
    // A RAW item.
    struct bytes : item {
        consteval bytes(const char *name) : item(name) {
            if (this->type != RAW) objkit_detail::item_not_bytes();
        }
    };
};

// The catalogue's kind "<dir>/<object>": kit_kind<"arx", "accel">.
template <cat_name Dir, cat_name Object>
struct kit_kind : kit_kind_of<kit_catalogue_kind<Dir, Object>> {};
// A kind of the program's own: kit_own_kind<stub_info_kind>.
template <const mib_cat_kind &Kind>
struct kit_own_kind : kit_kind_of<kit_own_source<Kind>> {};

// A typed view of one object of kind K, or of none. An object that cannot
// be of the kind (another item count, a data area smaller than the values,
// a parked object without its items) gives a view of none.
template <class K>
class kit_object {
public:
    kit_object() = default;
    explicit kit_object(mib_obj *o)
        : o_(o && o->item_count == K::count && o->data_size >= K::packed_size ? o : nullptr) {}
    explicit operator bool() const { return o_ != nullptr; }
    mib_obj *obj() const { return o_; }

    void set(typename K::number it, int32_t v) const { std::memcpy(value(it), &v, sizeof v); }
    int32_t get(typename K::number it) const {
        int32_t v;
        std::memcpy(&v, value(it), sizeof v);
        return v;
    }
    // The text, cut to leave its terminating NUL (and at a NUL it holds);
    // the rest of the item cleared.
    void set_text(typename K::text it, std::string_view v) const { objkit_detail::put_text(value(it), it.size, v); }
    void set_text(typename K::text it, const char *v) const { objkit_detail::put_text(value(it), it.size, v); }
    // `n` bytes, cut to the item's size; the rest of the item cleared. The
    // item's current length is left as it is.
    void set_raw(typename K::bytes it, const void *p, std::size_t n) const {
        objkit_detail::put_raw(value(it), it.size, p, n);
    }
    // The item's record (current length, callback, ...).
    mib_item &record(const typename K::item &it) const { return obj_items(o_)[it.index]; }

private:
    unsigned char *value(const typename K::item &it) const {
        return reinterpret_cast<unsigned char *>(o_) + K::data_at + it.offset;
    }
    mib_obj *o_ = nullptr;
};

// The current length a staged RAW value gives its item.
struct kit_raw_len {
    int item;
    uint16_t len;
};

// The values of one object of kind K staged before they are compared with
// the object and stored: its values laid out as the kind's data area, and
// the current lengths of the RAW items set, in the order first set.
template <class K>
class kit_image {
public:
    void set(typename K::number it, int32_t v) { std::memcpy(value(it), &v, sizeof v); }
    void set_text(typename K::text it, std::string_view v) { objkit_detail::put_text(value(it), it.size, v); }
    void set_text(typename K::text it, const char *v) { objkit_detail::put_text(value(it), it.size, v); }
    void set_raw(typename K::bytes it, const void *p, std::size_t n) {
        const uint16_t len = objkit_detail::put_raw(value(it), it.size, p, n);
        for (std::size_t i = 0; i < raw_n_; ++i)
            if (raw_[i].item == it.index) {
                raw_[i].len = len;
                return;
            }
        raw_[raw_n_++] = {it.index, len};
    }
    // The image starts as a copy of the object's values.
    void copy_from(kit_object<K> o) {
        if (o) std::memcpy(bytes_.data(), obj_data(o.obj()), bytes_.size());
    }

    std::span<const unsigned char> bytes() const { return bytes_; }
    std::span<const kit_raw_len> raw_lengths() const { return {raw_.data(), raw_n_}; }

private:
    unsigned char *value(const typename K::item &it) { return bytes_.data() + it.offset; }
    std::array<unsigned char, K::packed_size> bytes_{};
    std::array<kit_raw_len, K::raw_count> raw_{};
    std::size_t raw_n_ = 0;
};
