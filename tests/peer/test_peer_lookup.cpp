// The Peer Manager's object lookup and value fetch, called directly on
// registry files in a private root: which definition and file an OID
// names, the next object of a GETNEXT, the item's value, and the made-up
// revision and condition objects. Built once per family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/groups.h"
#include "family.h"
#include "peer/mib/mibdefs.h"
#include "peer/mib/mibfind.h"
#include "peer/mib/mibget.h"
#include "peer/mib/objcache.h"
#include "peer/mib/revision.h"
#include "queue_root.h"
#include "registry_files.h"

namespace {

// The library hands out plain pointers that its own functions must free. With these deleters a
// unique_ptr does so on every way out of a test, also when a failing ASSERT returns early.
struct oid_deleter {
    void operator()(vrn_oid *o) const { vrn_free_oid(o); }
};
struct value_deleter {
    void operator()(vrn_value *v) const { vrn_free_value(v); }
};
using oid_ptr = std::unique_ptr<vrn_oid, oid_deleter>;
using value_ptr = std::unique_ptr<vrn_value, value_deleter>;

// The OID belongs to the returned pointer. In a call such as f(make_oid(s).get()) the temporary
// lives until the full expression ends, so the callee may read it, but a raw pointer kept past
// that statement would dangle.
oid_ptr make_oid(const std::string &dotted) { return oid_ptr(vrn_make_oid_from_dot(dotted.c_str())); }
// Reads ids and len straight away, so `o` must not be null.
std::string text_of(const vrn_oid *o) { return dotted(o->ids, static_cast<size_t>(o->len)); }

// Position of the definition named `name` in mibdefsarray.
int def_position(const std::string &name) {
    // Returns the first match, and -1 for a name with no definition. Callers that use the result
    // as an index or add 1 to it assert first that it is not negative.
    for (int i = 0; i < mibdefs_count; ++i)
        if (name == mibdefsarray[i].def.pairs_ptr->name) return i;
    return -1;
}

// A value as the tests compare it.
struct fetched {
    int type;
    // 64 bits wide so that both kinds fit unchanged: the largest 32-bit counter stays 4294967295
    // and the integer -5 stays -5. `type` tells them apart, and equality compares it too, so a
    // counter 5 does not equal an integer 5.
    int64_t number;     // uval or sval
    std::string bytes;  // octets
    bool operator==(const fetched &) const = default;
};
// gtest uses this to print both sides of a failed comparison in readable form.
std::ostream &operator<<(std::ostream &o, const fetched &f) {
    return o << "{type " << f.type << ", " << f.number << ", \"" << f.bytes << "\"}";
}
// Copies everything out of `v`, which must not be null, so the caller may free it afterwards. For
// types other than counter and integer `number` stays 0. The octets are taken by length, not up to
// a NUL, so a value with a zero byte inside is compared whole; null octets leave `bytes` empty.
fetched as_fetched(const vrn_value *v) {
    fetched f{v->type, 0, {}};
    if (v->type == VRN_COUNTER_TYPE) f.number = v->uval;
    if (v->type == VRN_INTEGER_TYPE) f.number = v->sval;
    if (v->octets) f.bytes.assign(reinterpret_cast<const char *>(v->octets->bytes), static_cast<size_t>(v->octets->len));
    return f;
}

// A GET by dotted text; an empty result stands for a nonzero return. On success the caller owns
// the value: `keep` frees it after as_fetched has built the copy that is returned.
std::optional<fetched> get(const std::string &oid) {
    vrn_value *v = nullptr;
    if (get_mib_value(make_oid(oid).get(), &v) != 0) return std::nullopt;
    value_ptr keep(v);
    return as_fetched(v);
}

struct next_answer {
    std::string oid;
    fetched value;
};
// A GETNEXT by dotted text. On success both the value and the OID that was found belong to the
// caller, and both are turned into copies before the two keepers free them.
std::optional<next_answer> getnext(const std::string &oid) {
    vrn_value *v = nullptr;
    vrn_oid *next = nullptr;
    if (getnext_mib_value(make_oid(oid).get(), &v, &next) != 0) return std::nullopt;
    value_ptr keep_v(v);
    oid_ptr keep_o(next);
    return next_answer{text_of(next), as_fetched(v)};
}

class FAMILY_SUITE(PeerLookup) : public TmpRoot {
protected:
    // The definitions are loaded once and shared by the whole suite. The rows of pairs_table are
    // global as well, and an item number cached there by one test would still be there for the
    // next, which is why SetUp puts each back to -1.
    static void SetUpTestSuite() { ASSERT_EQ(get_mib_defs(), 0); }
    void SetUp() override {
        TmpRoot::SetUp();
        // Every test starts with an empty item-number cache.
        for (int i = 0; i < PAIRS_COUNT; ++i) pairs_table[i].itemnum = -1;
    }
};


TEST_F(FAMILY_SUITE(PeerLookup), FindsTheDefinitionAndFileAnOidNames) {
    struct find_case {
        const char *what;
        std::string oid;
        const char *def_name;  // null: no definition covers it
        // Left empty where no definition is expected; it is not compared then.
        std::string file;
    };
    const mib_cat_kind &scalar = kind_of(KINDS.later_scalar);
    const mib_cat_kind &table = kind_of(KINDS.later_table);
    const mib_cat_kind &table2 = kind_of(KINDS.later_table2);
    const std::string s0 = scalar.items[0].oid, t0 = table.items[0].oid, t2 = table2.items[1].oid;
    // What follows the item's own OID is the index, and its length has to fit the kind: t2 +
    // ".2.5" names the file of instance {2, 5}, while ".2" alone is refused. A scalar takes
    // exactly one more number, whatever it is, so ".0" and ".7" lead to the same file. A
    // sub-identifier is unsigned but the index in the file name is signed: 4294967295 has the bits
    // of -1.
    const find_case cases[] = {
        {"scalar, instance 0", s0 + ".0", scalar.items[0].name, KINDS.later_scalar},
        {"scalar, any last sub-identifier", s0 + ".7", scalar.items[0].name, KINDS.later_scalar},
        {"scalar without instance", s0, nullptr, ""},
        {"scalar with two more", s0 + ".0.0", nullptr, ""},
        {"table instance", t0 + ".3", table.items[0].name, instance_name(KINDS.later_table, {3})},
        {"table instance above 2^31 is negative", t0 + ".4294967295", table.items[0].name,
         instance_name(KINDS.later_table, {-1})},
        {"table with one index too many", t0 + ".3.1", nullptr, ""},
        {"table without index", t0, nullptr, ""},
        {"two-index table", t2 + ".2.5", table2.items[1].name, instance_name(KINDS.later_table2, {2, 5})},
        {"two-index table, one index", t2 + ".2", nullptr, ""},
        {"an arc with no definition", "1.3.6.1.4.1.32473.99.1.0", nullptr, ""},
        {"empty", "", nullptr, ""},
    };
    for (const find_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The empty case is built directly as an OID of length 0 instead of being parsed from
        // text.
        oid_ptr oid(c.oid.empty() ? vrn_make_oid(nullptr, 0) : vrn_make_oid_from_dot(c.oid.c_str()));
        mibdef *def = nullptr;
        std::string path;
        int r = find_mibdef(oid.get(), &def, &path);
        if (!c.def_name) {
            // On failure the return code alone is checked; def and path are not looked at.
            EXPECT_EQ(r, -1);
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_STREQ(def->pairs_ptr->name, c.def_name);
        EXPECT_EQ(path, registry_file(c.file));
    }
}

TEST_F(FAMILY_SUITE(PeerLookup), FindsTheDefinitionAnOidLiesInOrTheNextOne) {
    const mib_cat_kind &scalar = kind_of(KINDS.later_scalar);
    const mib_cat_kind &table = kind_of(KINDS.later_table);
    const int scalar_pos = def_position(scalar.items[0].name);
    const int table_pos = def_position(table.items[0].name);
    ASSERT_GE(scalar_pos, 0);
    ASSERT_GE(table_pos, 0);
    const std::string last = mibdefsarray[mibdefs_count - 1].asn_dot;
    struct next_case {
        const char *what;
        std::string oid;
        int pos;
    };
    // The answer is the first definition that can still hold something at or after the OID. A
    // scalar has a single instance, so its own identifier gives its own position, but from ".0" on
    // the answer moves to scalar_pos + 1. A table keeps its position even for ".9", because higher
    // instances may follow. Past the last arc the answer is -1.
    const next_case cases[] = {
        {"before every definition", "1.3.6.1.4.1", 0},
        {"the first definition itself", mibdefsarray[0].asn_dot, 0},
        {"a scalar's own identifier", scalar.items[0].oid, scalar_pos},
        {"a scalar's instance: the next definition", std::string(scalar.items[0].oid) + ".0", scalar_pos + 1},
        {"past a scalar's instance", std::string(scalar.items[0].oid) + ".0.5", scalar_pos + 1},
        {"inside a table", std::string(table.items[0].oid) + ".9", table_pos},
        {"a table's own identifier", table.items[0].oid, table_pos},
        {"inside the last definition's arc", last + ".4294967295.1", mibdefs_count - 1},
        {"after every definition", "1.3.6.1.4.1.32474", -1},
    };
    for (const next_case &c : cases) {
        // The parentheses make the first addition one with a std::string; c.what + ": " would try
        // to add two pointers.
        SCOPED_TRACE(c.what + (": " + c.oid));
        EXPECT_EQ(find_next_mibdef(make_oid(c.oid).get()), c.pos);
    }
    // A group's arc: the first definition of the group.
    for (const mib_group_row &g : mib_group_table) {
        SCOPED_TRACE(g.group);
        int pos = find_next_mibdef(make_oid("1.3.6.1.4.1.32473." + std::to_string(g.group)).get());
        int first = -1;
        // In 1.3.6.1.4.1.32473.G the group G is the eighth number, ids[7]. The comparison is >=
        // because a group without definitions must lead to the first definition of a later group,
        // and to -1 if there is none. The scan stops at its first hit, so it relies on
        // mibdefsarray being in ascending OID order.
        for (int i = 0; i < mibdefs_count && first < 0; ++i)
            if (mibdefsarray[i].def.oid->ids[7] >= static_cast<uint32_t>(g.group)) first = i;
        EXPECT_EQ(pos, first);
    }
}

TEST_F(FAMILY_SUITE(PeerLookup), ItemPositionIsLookedUpOnceAndCheckedOnEveryRead) {
    const std::string kind = KINDS.later_table;
    const mib_cat_kind &k = kind_of(kind);
    // The last item is taken so that its position falls outside the short file written below. That
    // file holds one item, so the kind needs at least two for the position to be out of range.
    const int item = static_cast<int>(k.items.size()) - 1;
    // The row belongs to the item's name, not to a file. A position learnt from instance 1 is
    // therefore also tried on instance 2, which is what the rest of the test builds on.
    pairs_row *row = lookup_pairs(k.items[item].name);
    ASSERT_TRUE(row);
    ASSERT_TRUE(write_kind_obj(kind, {1}));

    mib_obj *obj = nullptr;
    int itemnum = -1;
    EXPECT_EQ(get_mib_obj(make_oid(item_oid(kind, item, {2})).get(), &obj, &itemnum), -1) << "no such file";
    ASSERT_EQ(get_mib_obj(make_oid(item_oid(kind, item, {1})).get(), &obj, &itemnum), 0);
    // A successful get_mib_obj hands the object over to the caller, who releases it with free.
    std::free(obj);
    EXPECT_EQ(itemnum, item);
    EXPECT_EQ(row->itemnum, item) << "cached";

    // A file of the kind that holds fewer items: the cached position is
    // refused, logged and forgotten.
    ASSERT_TRUE(write_items_obj(instance_name(kind, {2}), k.items.first(1), true));
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_mib_obj(make_oid(item_oid(kind, item, {2})).get(), &obj, &itemnum), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("get_mib_obj: item out of range: " + std::to_string(item) + "\n"), std::string::npos) << err;
    EXPECT_EQ(row->itemnum, -1);
    // Looked up by name again, that file has no such item: -1, nothing cached.
    EXPECT_EQ(get_mib_obj(make_oid(item_oid(kind, item, {2})).get(), &obj, &itemnum), -1);
    EXPECT_EQ(row->itemnum, -1);

    // The walk's own check says so on standard output.
    ASSERT_EQ(get_mib_obj(make_oid(item_oid(kind, item, {1})).get(), &obj, &itemnum), 0);
    std::free(obj);
    const vrn_oid *def_oid = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_first_obj(make_oid(item_oid(kind, item, {1})).get(), def_position(k.items[item].name), &itemnum,
                            &def_oid),
              nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("get_first_obj: item out of range: " + std::to_string(item) + "\n"), std::string::npos) << out;
}

TEST_F(FAMILY_SUITE(PeerLookup), ValueFollowsTheItemTypeInTheFile) {
    struct value_case {
        const char *what;
        uint8_t type;
        uint16_t size;
        // Copied over the item's value without a bounds check, so it must not be longer than
        // `size`, or it would run into the item called "after".
        std::string content;  // the value bytes as stored (size bytes at most)
        int cur_len;          // -1: the item's size
        fetched want;
    };
    // The number bytes are in little-endian order: fb ff ff ff is 0xfffffffb, which is -5 as a
    // signed number. Contents with a zero byte are given with their length, as the std::string
    // constructor would otherwise stop at the NUL. With size 4 and a current length of 8 the
    // answer is still "abcd", because the size is the limit.
    const value_case cases[] = {
        {"UNSIGNED as a counter", UNSIGNED, 4, std::string("\xff\xff\xff\xff", 4), -1, {VRN_COUNTER_TYPE, 4294967295, ""}},
        {"SIGNED as an integer", SIGNED, 4, std::string("\xfb\xff\xff\xff", 4), -1, {VRN_INTEGER_TYPE, -5, ""}},
        {"STRING up to its NUL", STRING, 16, std::string("abc\0junk", 8), -1, {VRN_OCTET_PRIM_TYPE, 0, "abc"}},
        {"STRING filling its size", STRING, 4, "abcd", -1, {VRN_OCTET_PRIM_TYPE, 0, "abcd"}},
        {"STRING whose current length claims more than its size", STRING, 4, "abcd", 8,
         {VRN_OCTET_PRIM_TYPE, 0, "abcd"}},
        {"RAW of its current length", RAW, 8, std::string("\x01\x00\x02\x03\x04", 5), 3,
         {VRN_OCTET_PRIM_TYPE, 0, std::string("\x01\x00\x02", 3)}},
        {"OID as its text", OID, 32, std::string("enterprises.32473.6\0", 20), -1, {VRN_OBJECT_ID_TYPE, 0, "enterprises.32473.6"}},
        {"a type of no kind", 9, 4, std::string("\x01\x00\x00\x00", 4), -1, {VRN_NULL_TYPE, 0, ""}},
    };
    for (const value_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The probe sits between two other items, so that a read beyond its bytes lands in data
        // the test has filled.
        const mib_cat_item rows[] = {{"before", nullptr, SIGNED, 4}, {"probe", nullptr, c.type, c.size},
                                     {"after", nullptr, STRING, 8}};
        mib_obj *obj = cat_create_items_obj(nullptr, rows, false, registry_file("x/probe").c_str());
        ASSERT_TRUE(obj);
        // Has to come before the content is copied in, or it would wipe it. A string read that
        // ignored the item's size would then bring back Z's and fail the comparison.
        std::memset(obj_data(obj), 'Z', obj->data_size);  // neighbours with no NUL
        mib_item &it = obj_items(obj)[1];
        std::memcpy(item_value(&it), c.content.data(), c.content.size());
        if (c.cur_len >= 0) it.cur_len = static_cast<uint16_t>(c.cur_len);
        value_ptr v(vrn_mib_get(obj, 1));
        // Freed before the value is looked at, so the value must hold its own copy of the bytes
        // and not point into the object.
        std::free(obj);
        ASSERT_TRUE(v);
        EXPECT_EQ(as_fetched(v.get()), c.want);
    }
}

// GET answers the file's item; the revision and condition objects of a
// group are made up from the group table only while no file holds them.
TEST_F(FAMILY_SUITE(PeerLookup), GetReadsTheFileElseMakesUpRevisionAndCondition) {
    const std::string kind = KINDS.first_scalar;
    const int group = mib_group_table[0].group;
    // No file exists yet, so these three answers come from the group table: 1 is the major
    // revision, 2 the minor one and 3 the condition. The same OIDs are asked again once the file
    // has been written.
    for (int which = 1; which <= 3; ++which) {
        SCOPED_TRACE(which);
        int want = which == 1 ? mib_group_table[0].rev_major
                              : which == 2 ? mib_group_table[0].rev_minor : mib_group_table[0].condition;
        EXPECT_EQ(get(made_up_oid(group, which)), (fetched{VRN_INTEGER_TYPE, want, ""}));
    }
    ASSERT_TRUE(write_kind_obj(kind, {}));
    const mib_cat_kind &k = kind_of(kind);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(k.items[i].name);
        // Guards the assumption the test rests on: the first three items of the kind have the same
        // OIDs as the three made-up objects. Otherwise the file and the group table would not
        // compete for the same answer.
        ASSERT_EQ(item_oid(kind, i, {}), made_up_oid(group, i + 1)) << "the kind holds the group's revision items";
        auto got = get(made_up_oid(group, i + 1));
        ASSERT_TRUE(got);
        // For a kind without an index the written file gives item i the value i, so 0, 1 and 2 are
        // expected here.
        EXPECT_EQ(got->number, i) << "the file's value, not the group table's";
    }
    const int poll_freq = static_cast<int>(kind_of(KINDS.later_scalar).items.size()) - 1;
    EXPECT_FALSE(get(item_oid(KINDS.later_scalar, poll_freq, {}))) << "no file";
}

TEST_F(FAMILY_SUITE(PeerLookup), MadeUpRevisionAndConditionObjects) {
    // Values of a GET.
    struct get_case {
        std::string oid;
        // As -1 marks "no value", the numbers in the group table must not be negative for this
        // check to work; 0 is an ordinary value.
        int want;  // -1: none
    };
    std::vector<get_case> gets;
    for (const mib_group_row &g : mib_group_table) {
        bool board = g.group == 9;
        gets.push_back({made_up_oid(g.group, 1), board ? -1 : g.rev_major});
        gets.push_back({made_up_oid(g.group, 2), board ? -1 : g.rev_minor});
        gets.push_back({made_up_oid(g.group, 3), board ? -1 : g.condition});
    }
    const int g0 = mib_group_table[0].group;
    const std::string arc = "1.3.6.1.4.1.32473." + std::to_string(g0);
    // Made-up objects have the form arc.1.N.0 with N from 1 to 3. Each of these breaks one part of
    // it: a fourth object, an instance other than 0, a wrong branch, a missing instance, one
    // number too many, a group that has none, and another enterprise number.
    for (const std::string &bad : {arc + ".1.4.0", arc + ".1.1.1", arc + ".2.1.0", arc + ".1.1", arc + ".1.1.0.0",
                                   std::string("1.3.6.1.4.1.32473.4.1.1.0"), std::string("1.3.6.1.4.1.99.") +
                                       std::to_string(g0) + ".1.1.0"})
        gets.push_back({bad, -1});
    for (const get_case &c : gets) {
        SCOPED_TRACE(c.oid);
        value_ptr v(mib_revision_value(make_oid(c.oid).get()));
        if (c.want < 0) {
            EXPECT_FALSE(v);
            continue;
        }
        ASSERT_TRUE(v);
        EXPECT_EQ(as_fetched(v.get()), (fetched{VRN_INTEGER_TYPE, c.want, ""}));
    }

    // The next one after an OID: each of the three in turn, then the next
    // group's; none in the board's group, none after the largest group.
    std::vector<std::string> order;
    for (const mib_group_row &g : mib_group_table)
        for (int which = 1; which <= 3; ++which) order.push_back(made_up_oid(g.group, which));
    // Empty means that nothing follows. That holds at the end of the list, and also where the next
    // entry lies in group 9: the search ends there and does not skip ahead to a later group. The
    // dots on both sides of the 9 keep groups such as 19 or 90 from matching.
    auto expected_after = [&](size_t i) -> std::string {
        if (i + 1 >= order.size()) return "";
        std::string n = order[i + 1];
        return n.find(".32473.9.") != std::string::npos ? "" : n;
    };
    struct next_case {
        std::string from, want;
    };
    // The start need not be an existing object. arc.1.2.0.5 lies just after the minor revision, so
    // the condition, order[2], comes next; arc.2 lies after all three, so the answer is the first
    // object of the next row in the group table.
    std::vector<next_case> nexts = {{"1.3.6.1.4.1", order[0]}, {"1.3.6.1.4.1.32473", order[0]},
                                    {arc, order[0]}, {arc + ".1.1", order[0]},
                                    {arc + ".1.2.0.5", order[2]}, {arc + ".2", made_up_oid(mib_group_table[1].group, 1)},
                                    {"1.3.6.1.4.1.32474", ""}};
    for (size_t i = 0; i < order.size(); ++i) nexts.push_back({order[i], expected_after(i)});
    for (const next_case &c : nexts) {
        SCOPED_TRACE(c.from);
        vrn_oid *next = nullptr;
        value_ptr v(is_there_next_mib_revision_or_condition(make_oid(c.from).get(), &next));
        oid_ptr keep(next);
        if (c.want.empty()) {
            // The message is evaluated only when the check fails, that is when a value came back,
            // so text_of is not called on a null `next` in the passing case.
            EXPECT_FALSE(v) << text_of(next);
            continue;
        }
        ASSERT_TRUE(v);
        EXPECT_EQ(text_of(next), c.want);
        // A GET of the OID that GETNEXT answered must give the same value.
        value_ptr same(mib_revision_value(next));
        ASSERT_TRUE(same);
        EXPECT_EQ(as_fetched(v.get()), as_fetched(same.get()));
    }
}

// Every existing object of the registry, in OID order, then the made-up
// objects that lie after the last of them.
TEST_F(FAMILY_SUITE(PeerLookup), GetnextWalksInstancesDefinitionsAndGroupsInOrder) {
    struct file {
        const char *kind;
        std::vector<int> index;
    };
    struct walk_case {
        const char *what;
        std::vector<file> files;
    };
    const walk_case cases[] = {
        {"files in two groups",
         {{KINDS.first_table, {1}}, {KINDS.first_table, {3}}, {KINDS.later_scalar, {}}, {KINDS.later_table, {2}},
          {KINDS.later_table, {10}}, {KINDS.later_table2, {1, 2}}, {KINDS.later_table2, {2, 1}}}},
        {"files in the first group only", {{KINDS.first_scalar, {}}, {KINDS.first_table, {4}}}},
    };
    for (const walk_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Files left by the previous case would otherwise turn up in this walk.
        std::filesystem::remove_all(registry_root());
        std::vector<std::string> want;
        for (const file &f : c.files) {
            ASSERT_TRUE(write_kind_obj(f.kind, f.index));
            const mib_cat_kind &k = kind_of(f.kind);
            for (size_t i = 0; i < k.items.size(); ++i)
                if (mib_cat_defined(k.items[i]) && mib_cat_paired(k.items[i]))
                    want.push_back(item_oid(f.kind, static_cast<int>(i), f.index));
        }
        // The loop above collects file by file, but the walk goes item by item and, within an
        // item, instance by instance. The comparison is numeric: instance 2 comes before 10, which
        // sorting the text would reverse.
        std::sort(want.begin(), want.end(), [](const std::string &a, const std::string &b) {
            return vrn_oid_compare(make_oid(a).get(), make_oid(b).get()) < 0;
        });
        // After the last file: the made-up objects of the later groups.
        int last_file_group = static_cast<int>(make_oid(want.back())->ids[7]);
        for (int g = next_group(last_file_group); g > 0 && g != 9; g = next_group(g))
            for (int which = 1; which <= 3; ++which) want.push_back(made_up_oid(g, which));

        std::vector<std::string> walked;
        std::string at = "1.3.6.1.4.1.32473";
        // Bounds the walk, so that a GETNEXT that keeps answering the same OID ends in a failed
        // comparison and not in an endless loop. The five spare steps let surplus objects show up
        // in the output.
        for (size_t guard = 0; guard < want.size() + 5; ++guard) {
            auto n = getnext(at);
            if (!n) break;
            walked.push_back(n->oid);
            at = n->oid;
        }
        EXPECT_EQ(walked, want);
    }
}

TEST_F(FAMILY_SUITE(PeerLookup), GetnextStepsToTheNextInstance) {
    ASSERT_TRUE(write_kind_obj(KINDS.first_table, {1}));
    ASSERT_TRUE(write_kind_obj(KINDS.first_table, {3}));
    ASSERT_TRUE(write_kind_obj(KINDS.later_table, {2}));
    ASSERT_TRUE(write_kind_obj(KINDS.later_table, {10}));
    // The values on the way are the files' own.
    const std::string kind = KINDS.later_table;
    // From 2 to 10 also shows that instances are ordered by number and not by the text of their
    // file names.
    auto n = getnext(item_oid(kind, 0, {2}));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->oid, item_oid(kind, 0, {10}));
    EXPECT_EQ(n->value.number, 10000);
    // From an instance between two: the next one.
    n = getnext(item_oid(KINDS.first_table, 0, {1}));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->oid, item_oid(KINDS.first_table, 0, {3}));
    n = getnext(item_oid(KINDS.first_table, 0, {2}));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->oid, item_oid(KINDS.first_table, 0, {3}));
}

// A GETNEXT names the instance after the one it answered as the file to
// read ahead, so the walk's next request finds it in memory.
TEST_F(FAMILY_SUITE(PeerLookup), GetnextNamesTheNextInstanceToReadAhead) {
    // The cache outlives a single test, so it is emptied here and again at the end to keep objects
    // from leaking between tests.
    obj_cache_reset();
    const std::string kind = KINDS.first_table;
    for (int i : {1, 2, 3}) ASSERT_TRUE(write_kind_obj(kind, {i}));
    auto n = getnext(item_oid(kind, 0, {1}));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->oid, item_oid(kind, 0, {2}));
    ASSERT_TRUE(cache_read_ahead()) << "instance 3 read ahead";
    // Taken after the read-ahead, so that its own read is already counted. Any further increase
    // would mean that the second GETNEXT went to the file.
    const obj_cache_counts before = obj_cache_stats();
    n = getnext(item_oid(kind, 0, {2}));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->oid, item_oid(kind, 0, {3}));
    EXPECT_EQ(n->value.number, 3000);
    EXPECT_EQ(obj_cache_stats().reads, before.reads) << "answered from memory";
    obj_cache_reset();
}

TEST_F(FAMILY_SUITE(PeerLookup), GetnextAfterEverythingFindsNothing) {
    ASSERT_TRUE(write_kind_obj(KINDS.first_table, {1}));
    const int largest = last_group();
    // The last made-up object itself, a point just past it, the next enterprise number, and a
    // top-level arc above all of them. The file written above lies before every one, so it must
    // not be found again.
    for (const std::string &from : {made_up_oid(largest, 3), made_up_oid(largest, 3) + ".1",
                                    std::string("1.3.6.1.4.1.32474"), std::string("2")}) {
        SCOPED_TRACE(from);
        EXPECT_FALSE(getnext(from));
    }
}

}  // namespace
