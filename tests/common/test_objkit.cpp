// The object kit over a table of kinds of every agent, each with the data
// area its agent gives it: item handles agree with the objects
// cat_create_obj builds, and the kit's setters write what obj_set_* write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "obj_fixture.h"

// The table of kinds, each with its agent's data area, named so as to
// name the tests.
namespace objkit_case {

template <class K, unsigned DataSize>
struct layout {
    using kind = K;
    static constexpr unsigned data_size = DataSize;  // 0: exactly the values
};
template <class K> using exact = layout<K, 0>;
template <class K> using array_layout = layout<K, K::packed_size + 4>;
template <class K> using fibre_layout = layout<K, (K::packed_size + 3) / 4 * 4 + 4>;

struct arx_accel : array_layout<kit_kind<"arx", "accel">> {};
struct arx_phys : array_layout<kit_kind<"arx", "phys">> {};
struct arx_misc : array_layout<kit_kind<"arx", "misc">> {};
struct fca_host : fibre_layout<kit_kind<"fca", "host">> {};
struct fca_chassis : fibre_layout<kit_kind<"fca", "chassis">> {};
struct health_module_row : layout<kit_kind<"health", "OsCommonModule">, 532> {};
struct health_asr : exact<kit_kind<"health", "asr">> {};
struct stdeq_misc : layout<kit_kind<"stdeq", "misc">, 1368> {};
struct stdeq_sinfo : exact<kit_kind<"stdeq", "sinfo">> {};
struct crqb_ctlr : layout<kit_kind<"crqb", "ctlr">, 171> {};
struct crqb_event : exact<kit_kind<"crqb", "event">> {};
}  // namespace objkit_case

namespace {

namespace c = objkit_case;  // its names are those of catalogue rows too
using kinds = ::testing::Types<c::arx_accel, c::arx_phys, c::arx_misc, c::fca_host, c::fca_chassis,
                               c::health_module_row, c::health_asr, c::stdeq_misc, c::stdeq_sinfo, c::crqb_ctlr,
                               c::crqb_event>;

// One round of values: item i gets a number, a text or bytes made from i
// and the round, so that a round of short values after a long one shows
// whether the rest of an item is cleared. A round with `fit` gives texts
// and bytes the item's size plus `fit`, for the cuts at the item's end.
struct value_round {
    int32_t number;
    std::string text;  // may hold a NUL: the text ends there
    size_t raw_len;
    std::optional<int> fit = std::nullopt;
};
const value_round rounds[] = {
    {-123456789, std::string(300, 'L'), 300},  // longer than any item of the table
    {0x7A5A3C1E, "short", 3},
    {0, "", 0},
    {-1, std::string("cut\0here", 8), 1},
    {1, "", 0, -1},
    {2, "", 0, 0},
};

std::string text_of(const value_round &r, size_t i, uint16_t size) {
    if (r.fit) return std::string(size_t(std::max(0, size + *r.fit)), char('a' + i % 26));
    return r.text.empty() ? r.text : r.text + std::to_string(i);
}
size_t raw_len_of(const value_round &r, uint16_t size) { return r.fit ? size_t(std::max(0, size + *r.fit)) : r.raw_len; }
std::vector<unsigned char> raw_of(size_t n, size_t i) {
    std::vector<unsigned char> b(n + 1);
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<unsigned char>(0x80 + i + k);
    return b;
}

template <class L>
class ObjKit : public ObjTest {
protected:
    using K = typename L::kind;
    mib_obj *make(const char *name) {
        mib_obj *o = cat_create_obj(nullptr, K::kind, reg_path(name).c_str(), L::data_size);
        made.push_back(o);
        return o;
    }
    void TearDown() override {
        for (mib_obj *o : made) std::free(o);
        ObjTest::TearDown();
    }
    std::vector<mib_obj *> made;
};
TYPED_TEST_SUITE(ObjKit, kinds);

// Calls f(std::integral_constant<size_t, I>) for each item position I.
template <class K, class F>
void each_item(F f) {
    [&]<size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<size_t, I>{}), ...); }(
        std::make_index_sequence<K::count>{});
}

TYPED_TEST(ObjKit, ItemHandlesAgreeWithTheObjectsRecords) {
    using K = typename TestFixture::K;
    mib_obj *o = this->make("layout");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(K::packed_size, cat_packed_size(K::kind));
    EXPECT_EQ(reinterpret_cast<unsigned char *>(o) + K::data_at, obj_data(o));
    each_item<K>([&](auto i) {
        constexpr size_t I = decltype(i)::value;
        constexpr typename K::item it(K::kind.items[I].name);
        const mib_item &rec = obj_items(o)[it.index];
        EXPECT_EQ(it.index, mib_cat_item_index(K::kind, K::kind.items[I].name)) << I;
        EXPECT_EQ(static_cast<const unsigned char *>(item_value(&rec)), obj_data(o) + it.offset) << rec.name;
        EXPECT_EQ(it.size, rec.max_size) << rec.name;
        EXPECT_EQ(it.type, rec.type) << rec.name;
        EXPECT_EQ(&kit_object<K>(o).record(it), &rec) << rec.name;
    });
}

TYPED_TEST(ObjKit, SettersWriteWhatObjSetWritesAndTheImageStagesIt) {
    using K = typename TestFixture::K;
    mib_obj *want = this->make("by_obj_set");
    mib_obj *got = this->make("by_kit");
    ASSERT_NE(want, nullptr);
    ASSERT_NE(got, nullptr);
    const kit_object<K> o(got);
    ASSERT_TRUE(o);
    for (const value_round &r : rounds) {
        SCOPED_TRACE("round " + std::to_string(&r - rounds));
        kit_image<K> img;
        std::vector<kit_raw_len> lengths;
        each_item<K>([&](auto i) {
            constexpr size_t I = decltype(i)::value;
            constexpr const mib_cat_item &row = K::kind.items[I];
            if constexpr (row.type == STRING) {
                const std::string t = text_of(r, I, row.size);
                obj_set_text(want, int(I), t.c_str());
                o.set_text(row.name, t);
                img.set_text(row.name, t.c_str());
            } else if constexpr (row.type == RAW) {
                const size_t n = raw_len_of(r, row.size);
                const std::vector<unsigned char> b = raw_of(n, I);
                obj_set_raw(want, int(I), b.data(), n);
                o.set_raw(row.name, b.data(), n);
                img.set_raw(row.name, b.data(), n + 1);  // a second set replaces the length
                img.set_raw(row.name, b.data(), n);
                lengths.push_back({int(I), uint16_t(std::min<size_t>(n, row.size))});
            } else {
                const int32_t v = r.number ^ int32_t(I);
                obj_set_int(want, int(I), v);
                o.set(row.name, v);
                img.set(row.name, v);
                EXPECT_EQ(o.get(row.name), obj_get_int(want, int(I))) << row.name;
            }
        });
        ASSERT_EQ(want->data_size, got->data_size);
        EXPECT_EQ(std::memcmp(obj_data(want), obj_data(got), got->data_size), 0);
        EXPECT_EQ(std::memcmp(obj_items(want), obj_items(got), ITEM_SIZE * got->item_count), 0);
        ASSERT_EQ(img.bytes().size(), K::packed_size);
        EXPECT_EQ(std::memcmp(img.bytes().data(), obj_data(got), K::packed_size), 0);
        ASSERT_EQ(img.raw_lengths().size(), lengths.size());
        for (size_t k = 0; k < lengths.size(); ++k) {
            EXPECT_EQ(img.raw_lengths()[k].item, lengths[k].item);
            EXPECT_EQ(img.raw_lengths()[k].len, lengths[k].len);
        }
        kit_image<K> copy;
        copy.copy_from(o);
        EXPECT_EQ(std::memcmp(copy.bytes().data(), obj_data(got), K::packed_size), 0);
        EXPECT_TRUE(copy.raw_lengths().empty());
    }
}

using accel_k = kit_kind<"arx", "accel">;
using ObjKitView = ObjTest;

// A view is of none unless the object has the kind's items and room for
// its values: sets through it can then not land outside the object.
TEST_F(ObjKitView, OnlyOfAnObjectThatCanBeOfTheKind) {
    EXPECT_FALSE(kit_object<accel_k>());
    EXPECT_FALSE(kit_object<accel_k>(nullptr));
    mib_obj *accel = cat_create_obj(nullptr, accel_k::kind, reg_path("arx/accel.1").c_str());
    mib_obj *misc = cat_create_obj(nullptr, *mib_cat_kind_find("arx", "misc"), reg_path("arx/misc").c_str());
    mib_obj *small = create_obj(nullptr, 1, reg_path("arx/accel.2").c_str(), 1, accel_k::packed_size - 1,
                                accel_k::count);
    ASSERT_TRUE(accel && misc && small);
    EXPECT_EQ(kit_object<accel_k>(accel).obj(), accel);
    EXPECT_FALSE(kit_object<accel_k>(misc));
    EXPECT_FALSE(kit_object<accel_k>(small));
    accel->item_count = 0;  // as a parked object holds it
    EXPECT_FALSE(kit_object<accel_k>(accel));
    for (mib_obj *o : {accel, misc, small}) std::free(o);
}

// A handle named once serves every object of the kind and gives a trap's
// item list its position.
constexpr kit_kind<"arx", "misc">::number misc_condition("vrnDaMibCondition");
static_assert(misc_condition.index == 2 && misc_condition.offset == 8 && misc_condition.size == 4);

}  // namespace
