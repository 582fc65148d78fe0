// The snmpd module's side of the datagram: what it sends, what it accepts
// from a Peer Manager and how a reply answers a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "extension/reply.h"
#include "extension/request.h"
#include "extension/wire.h"

using namespace ext;

namespace {

// Checks the datagram code from both ends without a socket: requests are built and encoded, then
// their bytes are copied back into a record and inspected, while incoming records are filled by
// hand, decoded and turned into typed values. Two steps have tests of their own: the check of a
// SET value before a request is made from it, and the match of a reply to its request. Many cases
// sit in tables run by one loop. The tests share just a constant object id and two small helpers,
// so their order does not matter.
ext_datagram reply_record(const oid_vec &oid, uint32_t type, int32_t integer, const byte_vec &data) {
    ext_datagram d = ext::blank_datagram(EXT_REPLY);
    // Callers keep the sizes within the record's fields: the tests pass 12 sub-identifiers and at
    // most 256 bytes. A case that needs a length beyond the limit changes oid_len or data_len
    // afterwards and leaves the arrays as they are.
    std::copy(oid.begin(), oid.end(), d.v.oid);
    d.v.oid_len = static_cast<uint32_t>(oid.size());
    d.v.integer = integer;
    std::memcpy(d.v.data, data.data(), data.size());
    d.v.data_len = static_cast<uint32_t>(data.size());
    d.v.value_type = type;
    return d;
}

// The span views the datagram's own storage and owns nothing, so the datagram must outlive it; the
// callers pass named locals.
std::span<const unsigned char> bytes_of(const ext_datagram &d, size_t len = sizeof(ext_datagram)) {
    return {reinterpret_cast<const unsigned char *>(&d), len};
}

// Lies under the root of group 3, which is its first eight numbers. The final 7 leaves room for a
// neighbour just before it (ending in 6) and a longer one just after it (with 0 appended), which
// the reply test uses.
const oid_vec OBJ = {1, 3, 6, 1, 4, 1, 32473, 3, 2, 1, 4, 7};

}  // namespace

TEST(ExtWire, RequestRecord) {
    peer_request req = set_request(OBJ, snmp_set_value{snmp_set_value::OCTETS, 0, byte_vec{'a', 'b', 'c'}, {}});
    byte_vec b = encode_request(req);
    ASSERT_EQ(b.size(), sizeof(ext_datagram));
    ext_datagram d;
    // Copying into a real record lets the fields be read without casting the byte buffer, whose
    // alignment and type do not promise a datagram.
    std::memcpy(&d, b.data(), sizeof d);
    EXPECT_EQ(d.code, EXT_REQUEST);
    EXPECT_EQ(d.v.kind, EXT_KIND_SET);
    EXPECT_EQ(d.v.oid_len, OBJ.size());
    EXPECT_EQ(oid_vec(d.v.oid, d.v.oid + d.v.oid_len), OBJ);
    EXPECT_EQ(d.v.data_len, 3u);
    EXPECT_EQ(std::memcmp(d.v.data, "abc", 3), 0);
    EXPECT_EQ(d.v.value_type, EXT_VAL_OCTETS) << "a SET says what its value is";

    // A set of an empty text: no value bytes to copy.
    byte_vec empty = encode_request(set_request(OBJ, snmp_set_value{snmp_set_value::OCTETS, 0, byte_vec{}, {}}));
    ASSERT_EQ(empty.size(), sizeof(ext_datagram));
    // The whole record is overwritten, so the "abc" of the first request cannot linger in d; zeros
    // found below come from the encoder.
    std::memcpy(&d, empty.data(), sizeof d);
    EXPECT_EQ(d.v.data_len, 0u);
    EXPECT_EQ(std::count(std::begin(d.v.data), std::end(d.v.data), 0), std::ssize(d.v.data));

    byte_vec again = encode_reregister();
    ASSERT_EQ(again.size(), sizeof(ext_datagram));
    EXPECT_EQ(again[0], EXT_REREGISTER);
}

TEST(ExtWire, AcceptsOnlyDatagramsOfDefinedForm) {
    struct Case {
        const char *what;
        ext_datagram d;
        size_t len;
        bool accepted;
    };
    // Sits exactly on the data limit of 256 bytes, so its acceptance shows that the bound is
    // inclusive. The bad records are copies with one field moved just past its limit, 31 and 257,
    // which ties a refusal to that field.
    ext_datagram good = reply_record(OBJ, EXT_VAL_OCTETS, 0, byte_vec(256, 'x'));
    ext_datagram long_oid = good;
    long_oid.v.oid_len = 31;
    ext_datagram long_data = good;
    long_data.v.data_len = 257;
    // Six bytes are one 32-bit word and a half, so the value cannot be split into sub-identifiers
    // although its length is within bounds.
    ext_datagram ragged_oid = reply_record(OBJ, EXT_VAL_OID, 0, byte_vec(6, 1));
    ext_datagram unknown = good;
    unknown.code = 77;
    const Case cases[] = {
        {"full reply", good, sizeof good, true},
        {"longer than the record", good, 600, true},
        {"one byte short", good, sizeof good - 1, false},
        {"oid_len above 30", long_oid, sizeof good, false},
        {"data_len above 256", long_data, sizeof good, false},
        {"OID value not whole words", ragged_oid, sizeof good, false},
        {"unknown code (ignored by the caller)", unknown, sizeof good, true},
    };
    for (const auto &c : cases) {
        peer_incoming in;
        std::vector<unsigned char> buf(reinterpret_cast<const unsigned char *>(&c.d),
                                       reinterpret_cast<const unsigned char *>(&c.d) + sizeof c.d);
        // Cuts the buffer for the short case and pads it with 0xee for the 600-byte one, so
        // trailing bytes that are not zero must not upset the decoder.
        buf.resize(c.len, 0xee);
        EXPECT_EQ(decode(buf, in), c.accepted) << c.what;
    }
}

TEST(ExtWire, DecodesRegistrationUnregistrationAndReply) {
    ext_datagram r = ext::blank_datagram(EXT_REGISTER);
    std::memset(r.reg.name, 'N', sizeof r.reg.name);  // no NUL: cut at the field's end
    r.reg.port = 25378;
    r.reg.group = 16;
    r.reg.pid = 999;
    peer_incoming in;
    ASSERT_TRUE(decode(bytes_of(r), in));
    EXPECT_EQ(in.code, EXT_REGISTER);
    EXPECT_EQ(in.reg.name, std::string(EXT_NAME_LEN, 'N'));
    EXPECT_EQ(in.reg.port, 25378u);
    EXPECT_EQ(in.reg.group, 16u);
    EXPECT_EQ(in.reg.pid, 999u);

    ext_datagram u = ext::blank_datagram(EXT_UNREGISTER);
    // An unregistration has no group field of its own in use here: the number travels in v.kind
    // and the decoder hands it out as in.group.
    u.v.kind = 7;
    ASSERT_TRUE(decode(bytes_of(u), in));
    EXPECT_EQ(in.group, 7u);

    // Four words make 16 value bytes. 4000000000 is above 2^31, so it would come back changed if
    // the words were read as signed.
    ext_datagram oid_reply = reply_record(OBJ, EXT_VAL_OID, 0, words_to_bytes({1, 3, 6, 4000000000u}));
    ASSERT_TRUE(decode(bytes_of(oid_reply), in));
    EXPECT_EQ(in.reply.oid, OBJ);
    auto v = reply_value(in.reply);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, answer_value::OBJECT_ID);
    EXPECT_EQ(v->objid, (oid_vec{1, 3, 6, 4000000000u}));
}

TEST(ExtWire, ReplyValues) {
    struct Case {
        uint32_t type;
        int32_t integer;
        byte_vec data;
        bool has_value;
        answer_value::value_kind want;
    };
    // The octets with a zero byte at both ends show that length, not a NUL, bounds the value, and
    // the empty octets that no bytes is still a value. In rows without a value the last column is
    // just a filler, as the loop leaves before comparing it.
    const Case cases[] = {
        {EXT_VAL_INTEGER, -12, {}, true, answer_value::INTEGER},
        {EXT_VAL_COUNTER, -1, {}, true, answer_value::COUNTER},  // 4294967295
        {EXT_VAL_OCTETS, 0, {0, 'a', 0}, true, answer_value::OCTETS},
        {EXT_VAL_OCTETS, 0, {}, true, answer_value::OCTETS},
        {EXT_VAL_OID, 0, words_to_bytes({1, 3, 6}), true, answer_value::OBJECT_ID},
        {EXT_VAL_ERROR, 0, {}, false, answer_value::INTEGER},
        {4, 5, {}, false, answer_value::INTEGER},  // no such value type
    };
    for (const auto &c : cases) {
        peer_reply r;
        r.value_type = c.type;
        r.integer = c.integer;
        r.data = c.data;
        auto v = reply_value(r);
        ASSERT_EQ(v.has_value(), c.has_value) << c.type;
        if (!v) continue;
        EXPECT_EQ(v->type, c.want);
        // A counter keeps the signed bit pattern of the wire here: -1 stays -1 in this field, and
        // reading it as 4294967295 is left to a later step.
        EXPECT_EQ(v->integer, c.integer);
        if (c.want == answer_value::OCTETS) {
            EXPECT_EQ(v->octets, c.data);
        }
    }
}

TEST(ExtWire, OidValuesSnmpCanEncode) {
    struct Case {
        oid_vec value;
        bool encodable;
    };
    // BER packs the first two numbers into one, 40 * first + second. So two numbers are the
    // minimum, the first is at most 2, and the second is at most 39 under 0 or 1. Under 2 the sum
    // must fit 32 bits: 80 + 4294967215 = 4294967295 is the last that does.
    const Case cases[] = {
        {{1, 3, 6, 1}, true},        {{0, 0}, true},     {{0, 39}, true},  {{1, 39, 4294967295u}, true},
        {{2, 40}, true},             {{2, 4294967215u}, true},           {{2, 4294967216u}, false},
        {{0, 40}, false},            {{1, 40}, false},   {{3, 0}, false},  {{4294967295u, 1}, false},
        {{1}, false},                {{}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(oid_value_encodable(c.value), c.encodable) << testing::PrintToString(c.value);
        peer_reply r;
        r.value_type = EXT_VAL_OID;
        r.data = words_to_bytes(c.value);
        EXPECT_EQ(reply_value(r).has_value(), c.encodable) << "never handed to the daemon";
    }
}

TEST(ExtWire, ReplyFitsOnlyTheRequestItAnswers) {
    const oid_vec before = {1, 3, 6, 1, 4, 1, 32473, 3, 2, 1, 4, 6};
    const oid_vec longer = {1, 3, 6, 1, 4, 1, 32473, 3, 2, 1, 4, 7, 0};
    struct Case {
        uint32_t kind;
        oid_vec reply_oid;
        uint32_t type;
        bool fits;
    };
    // GET and SET need the very OID that was asked for, except that the GET row with an error fits
    // with an empty one. GETNEXT cannot know the OID in advance, so its rows fit whether the
    // answer lies before, at or after the request.
    const Case cases[] = {
        {EXT_KIND_GET, OBJ, EXT_VAL_INTEGER, true},
        {EXT_KIND_GET, before, EXT_VAL_INTEGER, false},
        {EXT_KIND_GET, {}, EXT_VAL_ERROR, true},
        {EXT_KIND_GETNEXT, longer, EXT_VAL_OCTETS, true},
        // Answers that do not advance are the request's still (the handler
        // ends the subtree's walk on them).
        {EXT_KIND_GETNEXT, OBJ, EXT_VAL_OCTETS, true},
        {EXT_KIND_GETNEXT, before, EXT_VAL_OCTETS, true},
        {EXT_KIND_GETNEXT, {}, EXT_VAL_ERROR, true},
        {EXT_KIND_SET, OBJ, EXT_VAL_COUNTER, true},
        {EXT_KIND_SET, longer, EXT_VAL_COUNTER, false},
        {EXT_KIND_DISCARD, OBJ, EXT_VAL_INTEGER, true},
    };
    for (const auto &c : cases) {
        peer_request req;
        req.kind = c.kind;
        req.oid = OBJ;
        peer_reply rep;
        rep.oid = c.reply_oid;
        rep.value_type = c.type;
        EXPECT_EQ(reply_fits(req, rep), c.fits) << "kind " << c.kind << " type " << c.type;
    }
}

TEST(ExtWire, SetValuesInTheirFields) {
    struct Case {
        const char *what;
        snmp_set_value value;
        set_check check;
        int32_t integer;
        byte_vec data;
        uint32_t data_len;
        uint32_t value_type;  // what the request says the value is
    };
    // Numbers travel in the integer field: data stays empty while data_len still says 4. The
    // Gauge32 keeps its bits, so 4000000000 is stored as -294967296 and the value type tells the
    // reader to take it as unsigned. For the OID, three words give 12 bytes.
    const Case cases[] = {
        {"INTEGER", {snmp_set_value::INTEGER, -7, {}, {}}, set_check::OK, -7, {}, 4, EXT_VAL_INTEGER},
        {"Gauge32 above 2^31", {snmp_set_value::UNSIGNED, 4000000000L, {}, {}}, set_check::OK,
         static_cast<int32_t>(4000000000u), {}, 4, EXT_VAL_COUNTER},
        {"string", {snmp_set_value::OCTETS, 0, {'o', 'k'}, {}}, set_check::OK, 0, {'o', 'k'}, 2, EXT_VAL_OCTETS},
        {"empty string", {snmp_set_value::OCTETS, 0, {}, {}}, set_check::OK, 0, {}, 0, EXT_VAL_OCTETS},
        {"256-byte string", {snmp_set_value::OCTETS, 0, byte_vec(256, 'z'), {}}, set_check::OK, 0, byte_vec(256, 'z'), 256,
         EXT_VAL_OCTETS},
        {"OID", {snmp_set_value::OBJECT_ID, 0, {}, {1, 3, 6}}, set_check::OK, 0, words_to_bytes({1, 3, 6}), 12, EXT_VAL_OID},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check_set_value(c.value), c.check) << c.what;
        peer_request r = set_request(OBJ, c.value);
        EXPECT_EQ(r.kind, EXT_KIND_SET);
        EXPECT_EQ(r.oid, OBJ);
        EXPECT_EQ(r.integer, c.integer) << c.what;
        EXPECT_EQ(r.data, c.data) << c.what;
        EXPECT_EQ(r.data_len, c.data_len) << c.what;
        EXPECT_EQ(r.value_type, c.value_type) << c.what;
    }
    // Refused values are checked apart from the table because its loop goes on to build a request,
    // which is meant for values that passed.
    EXPECT_EQ(check_set_value({snmp_set_value::OCTETS, 0, byte_vec(257, 'z'), {}}), set_check::WRONG_LENGTH);
    // The limit is in bytes, not sub-identifiers: 64 words fill the 256 bytes exactly, 65 would
    // need 260.
    EXPECT_EQ(check_set_value({snmp_set_value::OBJECT_ID, 0, {}, oid_vec(65, 1)}), set_check::WRONG_LENGTH);
    EXPECT_EQ(check_set_value({snmp_set_value::OBJECT_ID, 0, {}, oid_vec(64, 1)}), set_check::OK);
    EXPECT_EQ(check_set_value({snmp_set_value::OTHER, 0, {}, {}}), set_check::WRONG_TYPE);
}

TEST(ExtWire, GetnextAsksFromWhereTheSubtreesObjectsCanBe) {
    const oid_vec root = group_root(5);
    struct Case {
        const char *what;
        oid_vec from;
        oid_vec asked;
    };
    // A start before the subtree is moved up to its root; a start at the root or inside is kept.
    // Group 3 sorts before group 5, so OBJ is moved too.
    const Case cases[] = {
        {"inside the subtree", {1, 3, 6, 1, 4, 1, 32473, 5, 2}, {1, 3, 6, 1, 4, 1, 32473, 5, 2}},
        {"the root itself", root, root},
        {"in an earlier group", OBJ, root},
        {"before the enterprise", {1, 3, 6, 1, 2, 1}, root},
    };
    for (const auto &c : cases) {
        peer_request r = getnext_request(c.from, root);
        EXPECT_EQ(r.kind, EXT_KIND_GETNEXT);
        EXPECT_EQ(r.oid, c.asked) << c.what;
    }
}

TEST(ExtWire, LongGetnextAsksFromItsFirstThirtySubidentifiers) {
    oid_vec deep = group_root(5);
    // The root has 8 numbers, so 32 fives are appended to reach 40.
    deep.resize(40, 5);
    peer_request r = getnext_request(deep, group_root(5));
    EXPECT_EQ(r.oid, oid_vec(deep.begin(), deep.begin() + 30));
    // Any answer after the cut request lies after the long one too, since
    // no answer is longer than 30 sub-identifiers.
    peer_reply next;
    next.value_type = EXT_VAL_INTEGER;
    next.oid = oid_vec(deep.begin(), deep.begin() + 29);
    // Differs from the long OID first at the thirtieth number, 6 against 5. Comparison is settled
    // there, so the ten numbers lost in the cut have no influence.
    next.oid.push_back(6);
    EXPECT_TRUE(reply_fits(r, next));
    EXPECT_GT(oid_compare(next.oid, deep), 0);
    EXPECT_EQ(discard_request(deep).oid.size(), 30u);
}

TEST(ExtWire, GroupRoot) {
    EXPECT_EQ(group_root(16), (oid_vec{1, 3, 6, 1, 4, 1, 32473, 16}));
    EXPECT_TRUE(oid_has_prefix(OBJ, group_root(3)));
    EXPECT_FALSE(oid_has_prefix(OBJ, group_root(5)));
    // An OID shorter than the prefix does not match, even though the numbers it has agree.
    EXPECT_FALSE(oid_has_prefix({1, 3, 6}, group_root(3)));
}
