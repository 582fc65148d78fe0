// The Peer Manager program answering the extension's requests: a request
// datagram in, one reply datagram out, from registry files written in its
// private root; SETs carried to test agents on the family queue.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "family.h"
#include "mailpayload.h"
#include "ext_requests.h"
#include "peer_harness.h"
#include "registry_files.h"

namespace {

void put_value(mib_obj *obj, int item, const std::string &bytes, int cur_len = -1) {
    mib_item &it = obj_items(obj)[item];
    std::memset(item_value(&it), 0, it.max_size);
    std::memcpy(item_value(&it), bytes.data(), bytes.size());
    if (cur_len >= 0) it.cur_len = static_cast<uint16_t>(cur_len);
}

std::string dotted_of_length(int n) {
    std::string s = "1";
    for (int i = 1; i < n; ++i) s += "." + std::to_string(i);
    return s;
}

// GET: the reply type follows the item type in the file; what a datagram
// cannot carry whole gets the error reply.
TEST(FAMILY_SUITE(PeerRequests), GetAnswersTheItemTypeOrTheErrorReply) {
    struct type_case {
        const char *what;
        uint8_t type;
        uint16_t size;
        std::string stored;
        int cur_len;  // -1: the item's size
        std::optional<answer> want;  // with the OID filled in below; nullopt: the error reply
    };
    const int32_t big = static_cast<int32_t>(4000000000u);
    const std::string text256(256, 'x');
    const type_case cases[] = {
        {"UNSIGNED as Counter", UNSIGNED, 4, std::string(reinterpret_cast<const char *>(&big), 4), -1,
         answer{EXT_VAL_COUNTER, "", big, "", 4}},
        {"SIGNED as INTEGER", SIGNED, 4, std::string("\xf9\xff\xff\xff", 4), -1, answer{EXT_VAL_INTEGER, "", -7, "", 4}},
        {"STRING as its text", STRING, 16, "hello", -1, answer{EXT_VAL_OCTETS, "", 0, "hello", 5}},
        {"STRING of 256 bytes", STRING, 300, text256, -1, answer{EXT_VAL_OCTETS, "", 0, text256, 256}},
        {"STRING of 257 bytes", STRING, 300, text256 + "y", -1, std::nullopt},
        {"RAW of its current length", RAW, 8, std::string("\x00\x01\x02\x03\x04", 5), 5,
         answer{EXT_VAL_OCTETS, "", 0, std::string("\x00\x01\x02\x03\x04", 5), 5}},
        {"RAW of 300 bytes", RAW, 300, std::string(300, 'r'), 300, std::nullopt},
        {"OID as sub-identifiers", OID, 40, "enterprises.32473.6.1", -1,
         answer{EXT_VAL_OID, "", 0, oid_bytes("1.3.6.1.4.1.32473.6.1"), 36}},
        {"OID of 64 sub-identifiers", OID, 400, dotted_of_length(64), -1,
         answer{EXT_VAL_OID, "", 0, oid_bytes(dotted_of_length(64)), 256}},
        {"OID of 65 sub-identifiers", OID, 400, dotted_of_length(65), -1, std::nullopt},
        // Values SNMP cannot encode fail their object alone.
        {"OID text that is no OID", OID, 40, "abc", -1, std::nullopt},
        {"empty OID text", OID, 40, "", -1, std::nullopt},
        {"OID with an empty part", OID, 40, "1.3..6", -1, std::nullopt},
        {"OID of one sub-identifier", OID, 40, "1", -1, std::nullopt},
        {"first sub-identifier above 2", OID, 40, "3.6.1", -1, std::nullopt},
        {"second above 39 under 1", OID, 40, "1.40.1", -1, std::nullopt},
        {"sub-identifier above 4294967295", OID, 40, "1.3.4294967296", -1, std::nullopt},
        {"first two beyond 32 bits", OID, 40, "2.4294967216", -1, std::nullopt},
        {"OID at the edges that encode", OID, 40, "2.4294967215.4294967295", -1,
         answer{EXT_VAL_OID, "", 0, oid_bytes("2.4294967215.4294967295"), 12}},
        {"a type of no kind", 7, 4, std::string("\x01\x00\x00\x00", 4), -1, std::nullopt},
    };
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const mib_cat_kind &k = kind_of(kind);
    int index = 0;
    for (const type_case &c : cases) {
        SCOPED_TRACE(c.what);
        ++index;
        auto rows = with_first_item(k, {nullptr, nullptr, c.type, c.size});
        ASSERT_TRUE(write_items_obj(instance_name(kind, {index}), rows, true, 4242,
                                    [&](mib_obj *o) { put_value(o, 0, c.stored, c.cur_len); }));
        const std::string oid = item_oid(kind, 0, {index});
        answer want = ERROR_REPLY;
        if (c.want) {
            want = *c.want;
            want.oid = oid;
        }
        EXPECT_EQ(get(rig, oid), want);
    }
    EXPECT_TRUE(rig.peer.wait_exit(0ms) == std::nullopt) << "still serving";
}

TEST(FAMILY_SUITE(PeerRequests), GetOfScalarsTablesAndWhatNoFileHolds) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    // The revision and condition of a group whose agent wrote no file (none yet).
    for (const mib_group_row &g : mib_group_table) {
        SCOPED_TRACE(g.group);
        const int values[] = {g.rev_major, g.rev_minor, g.condition};
        for (int which = 1; which <= 3; ++which) {
            const std::string oid = made_up_oid(g.group, which);
            EXPECT_EQ(get(rig, oid),
                      g.group == 9 ? ERROR_REPLY : integer_answer(EXT_VAL_INTEGER, oid, values[which - 1]));
        }
    }

    const std::string scalar = KINDS.later_scalar, table = KINDS.later_table;
    const mib_cat_kind &sk = kind_of(scalar);
    const int last = static_cast<int>(sk.items.size()) - 1;
    ASSERT_TRUE(write_kind_obj(scalar, {}));
    ASSERT_TRUE(write_kind_obj(table, {2}));
    const std::string s_oid = sk.items[last].oid;
    const std::string t_oid = kind_of(table).items[0].oid;

    // A scalar answers for any last sub-identifier, with the request's own OID.
    for (const std::string &oid : {s_oid + ".0", s_oid + ".7"}) {
        SCOPED_TRACE(oid);
        EXPECT_EQ(get(rig, oid), integer_answer(wire_type(sk.items[last].type), oid, last));
    }
    EXPECT_EQ(get(rig, t_oid + ".2"), integer_answer(wire_type(kind_of(table).items[0].type), t_oid + ".2", 2000));

    const std::string errors[] = {
        t_oid + ".3",    // no such instance
        t_oid + ".2.0",  // one index value too many
        t_oid,           // none
        s_oid,           // a scalar without instance
        "1.3.6.1.4.1.32473.99.1.0",
        "",
    };
    for (const std::string &oid : errors) {
        SCOPED_TRACE(oid);
        EXPECT_EQ(get(rig, oid), ERROR_REPLY);
    }

}

TEST(FAMILY_SUITE(PeerRequests), GetnextStaysInTheRequestsGroup) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string first = KINDS.first_table, later = KINDS.later_table;
    const mib_cat_kind &fk = kind_of(first);
    ASSERT_TRUE(write_kind_obj(first, {1}));
    ASSERT_TRUE(write_kind_obj(first, {3}));
    ASSERT_TRUE(write_kind_obj(later, {5}));
    const int last_item = static_cast<int>(fk.items.size()) - 1;
    auto arc = [](int group) { return "1.3.6.1.4.1.32473." + std::to_string(group); };
    const int first_group = mib_group_table[0].group, empty_group = mib_group_table[1].group;
    const std::string later_first = item_oid(later, 0, {5});
    const int later_group = static_cast<int>(oid_ids(later_first)[7]);
    const uint32_t first_type = wire_type(fk.items[0].type);
    int largest = 0;
    for (const mib_group_row &g : mib_group_table) largest = std::max(largest, g.group);

    struct next_case {
        const char *what;
        std::string from;
        answer want;
    };
    const next_case cases[] = {
        {"from the group's arc", arc(first_group), integer_answer(first_type, item_oid(first, 0, {1}), 1000)},
        {"from instance 1 to 3", item_oid(first, 0, {1}), integer_answer(first_type, item_oid(first, 0, {3}), 3000)},
        {"from instance 2 to 3", item_oid(first, 0, {2}), integer_answer(first_type, item_oid(first, 0, {3}), 3000)},
        {"past the group's last object: the next lies in another group", item_oid(first, last_item, {3}),
         ERROR_REPLY},
        {"in a group without files, before a group with files", arc(empty_group) + ".1", ERROR_REPLY},
        {"from the enterprise arc: no group to keep to", "1.3.6.1.4.1.32473",
         integer_answer(first_type, item_oid(first, 0, {1}), 1000)},
        {"from a later group's arc", arc(later_group),
         integer_answer(wire_type(kind_of(later).items[0].type), later_first, 5000)},
        {"past every object", arc(largest) + ".99", ERROR_REPLY},
    };
    for (const next_case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(getnext(rig, c.from), c.want);
    }

    // An object whose name holds more index values than a reply's OID can
    // carry: never a cut OID; the walk passes over it to the next object.
    const mib_cat_kind &lk = kind_of(later);
    ASSERT_TRUE(write_items_obj(instance_name(later, {7}), lk.items, true, 4242, [&](mib_obj *o) {
        std::string name = instance_name(later, {7});
        while (name.size() + 2 < OBJ_NAME_LEN) name += ".1";
        ASSERT_GT(oid_ids(lk.items[0].oid).size() + oid_ids("0" + name.substr(name.find('.'))).size() - 1,
                  static_cast<size_t>(EXT_MAX_OID));
        std::snprintf(o->name, sizeof o->name, "%s", name.c_str());
    }));
    EXPECT_EQ(getnext(rig, later_first),
              integer_answer(wire_type(lk.items[1].type), item_oid(later, 1, {5}), 5001));
}

// A FIFO in an object file's place held the receiver in open() for good,
// and every later request of every group with it.
TEST(FAMILY_SUITE(PeerRequests), FifoInAnObjectFilesPlaceFailsOnlyItsOwnRequests) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.first_table;
    const mib_cat_kind &k = kind_of(kind);
    ASSERT_TRUE(write_kind_obj(kind, {1}));
    ASSERT_TRUE(write_kind_obj(kind, {3}));
    ASSERT_EQ(mkfifo(registry_file(instance_name(kind, {2})).c_str(), 0600), 0);
    const uint32_t type = wire_type(k.items[0].type);
    EXPECT_EQ(get(rig, item_oid(kind, 0, {2})), ERROR_REPLY);
    EXPECT_NE(getnext(rig, item_oid(kind, 0, {1})), ERROR_REPLY) << "a walk from before it is answered";
    EXPECT_EQ(get(rig, item_oid(kind, 0, {1})), integer_answer(type, item_oid(kind, 0, {1}), 1000));
}

// An object file whose name field was damaged: the answer would name the
// request itself or an earlier object, and a walk would never end.
TEST(FAMILY_SUITE(PeerRequests), GetnextNeverAnswersAtOrBeforeTheRequest) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const mib_cat_kind &k = kind_of(kind);
    ASSERT_TRUE(write_kind_obj(kind, {1}));
    struct damage_case {
        int named;  // the instance the file of instance 5 says it is
        int from;   // the request's instance; the file of 5 is the next
    };
    for (const damage_case c : {damage_case{3, 3}, damage_case{1, 3}, damage_case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "named " << c.named << " from " << c.from);
        ASSERT_TRUE(write_items_obj(instance_name(kind, {5}), k.items, true, 4242, [&](mib_obj *o) {
            std::snprintf(o->name, sizeof o->name, "%s", instance_name(kind, {c.named}).c_str());
        }));
        EXPECT_EQ(getnext(rig, item_oid(kind, 0, {c.from})), ERROR_REPLY);
    }
}

// A walk meets objects whose value cannot go out (an OID text snmpd could
// not encode, a text too long for the datagram): it passes over them to the
// next object instead of ending the group there.
TEST(FAMILY_SUITE(PeerRequests), GetnextPassesOverValuesThatCannotGoOut) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const mib_cat_kind &k = kind_of(kind);
    struct stored {
        int index;
        uint8_t type;
        uint16_t size;
        std::string value;
    };
    const stored files[] = {
        {1, STRING, 16, "first"},
        {2, OID, 40, "abc"},
        {3, STRING, 300, std::string(257, 'x')},
        {4, STRING, 16, "fourth"},
    };
    for (const stored &f : files) {
        auto rows = with_first_item(k, {nullptr, nullptr, f.type, f.size});
        ASSERT_TRUE(write_items_obj(instance_name(kind, {f.index}), rows, true, 4242,
                                    [&](mib_obj *o) { put_value(o, 0, f.value); }));
    }
    const std::string fourth = item_oid(kind, 0, {4});
    EXPECT_EQ(getnext(rig, item_oid(kind, 0, {1})), (answer{EXT_VAL_OCTETS, fourth, 0, "fourth", 6}));
    EXPECT_EQ(getnext(rig, item_oid(kind, 0, {2})), (answer{EXT_VAL_OCTETS, fourth, 0, "fourth", 6}));
    EXPECT_EQ(get(rig, item_oid(kind, 0, {2})), ERROR_REPLY) << "a GET of it still fails alone";
}

// Kinds other than GET, GETNEXT and SET: INTEGER 0 under the request's
// own OID and data length; a discard with nothing pending likewise.
TEST(FAMILY_SUITE(PeerRequests), OtherKindsAreAnsweredWithIntegerZero) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string oid = item_oid(KINDS.later_scalar, 0, {});
    for (uint32_t kind : {0u, 3u, 7u, uint32_t{EXT_KIND_DISCARD}, 0xFFFFFFFFu}) {
        SCOPED_TRACE(kind);
        auto a = ask(rig, {kind, oid, 55, "abc", 3});
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, integer_answer(EXT_VAL_INTEGER, oid, 0, 3));
    }
}

}  // namespace
