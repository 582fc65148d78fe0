/*
 * Checks the conversions between dotted text and OID structures, their ordering and copying, the
 * words that turn into syntax, access and status codes and back, and the octet strings and values
 * that carry data. Several tests run a table of inputs through one function and print the input
 * that failed. The OID tests lean on each other's functions: parsed text is the input for
 * comparison, and text written out is parsed again to prove the round trip. Objects made by a test
 * are released by it with the matching free function, and a value releases the octets put into it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/vrnoid.h"

namespace {

// Copying the ids into a vector lets one EXPECT_EQ compare length and content together and print
// both on failure.
std::vector<uint32_t> ids_of(const vrn_oid *o) { return std::vector<uint32_t>(o->ids, o->ids + o->len); }

std::string dot(const vrn_oid *o) {
    char buf[512];
    vrn_oid_to_dot(o, buf, sizeof buf);
    return buf;
}

}  // namespace

TEST(Oid, FromDottedText) {
    struct Case { const char *text; std::vector<uint32_t> ids; };
    // A component without leading digits reads as 0, so "1.3." ends in an extra 0, while "12abc"
    // keeps its 12. The word "enterprises" in any case stands for 1.3.6.1.4.1, and "-1" wraps to
    // 4294967295.
    const Case cases[] = {
        {"1.3.6.1.4.1", {1, 3, 6, 1, 4, 1}},
        {"enterprises.32473.6", {1, 3, 6, 1, 4, 1, 32473, 6}},
        {"ENTERPRISES.1", {1, 3, 6, 1, 4, 1, 1}},
        {"Enterprises", {1, 3, 6, 1, 4, 1}},
        {"1.3.", {1, 3, 0}},
        {".1", {0, 1}},
        {"", {0}},
        {"7", {7}},
        {"1.x.3", {1, 0, 3}},
        {"1.12abc.3", {1, 12, 3}},
        {"1.4294967295", {1, 4294967295u}},
        {"1.-1", {1, 4294967295u}},
    };
    for (const auto &c : cases) {
        vrn_oid *o = vrn_make_oid_from_dot(c.text);
        ASSERT_NE(o, nullptr) << c.text;
        EXPECT_EQ(ids_of(o), c.ids) << c.text;
        vrn_free_oid(o);
    }
    EXPECT_EQ(vrn_make_oid_from_dot(nullptr), nullptr);
}

TEST(Oid, Compare) {
    struct Case { const char *a, *b; int want; };
    const Case cases[] = {
        {"1.3.6", "1.3.6.1", -1},
        {"1.3.7", "1.3.6.1", 1},
        {"1.3.6", "1.3.6", 0},
        {"1.4294967295", "1.1", 1},     // unsigned comparison
        {"1.2", "1.4294967295", -1},
        {"1.3.6.1.4.1.32473.3", "enterprises.32473.3", 0},
        {"2", "1.9.9", 1},
    };
    for (const auto &c : cases) {
        vrn_oid *a = vrn_make_oid_from_dot(c.a), *b = vrn_make_oid_from_dot(c.b);
        EXPECT_EQ(vrn_oid_compare(a, b), c.want) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign exactly, so the result has to be -1, 0 or 1
        // and not just some negative or positive number.
        EXPECT_EQ(vrn_oid_compare(b, a), -c.want) << c.b << " vs " << c.a;
        vrn_free_oid(a);
        vrn_free_oid(b);
    }
}

TEST(Oid, ToDotAndCopies) {
    const uint32_t ids[] = {1, 3, 6, 4294967295u};
    vrn_oid *o = vrn_make_oid(ids, 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dot(o), "1.3.6");
    // The fourth id is the largest 32-bit value. Printed as signed it would read "-1", which the
    // parser turns back into the same id, so the round trip alone would not notice; the text check
    // does.
    vrn_oid *big = vrn_make_oid(ids, 4);
    EXPECT_EQ(dot(big), "1.3.6.4294967295");  // unsigned, and read back the same
    vrn_oid *back = vrn_make_oid_from_dot(dot(big).c_str());
    EXPECT_EQ(vrn_oid_compare(back, big), 0);

    vrn_oid *copy = vrn_copy_oid(o);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->ids, o->ids);  // its own array
    EXPECT_EQ(ids_of(copy), ids_of(o));

    // "1.3.6" needs five characters and the terminator, so six bytes are an exact fit.
    char small[6];
    vrn_oid_to_dot(o, small, sizeof small);
    EXPECT_STREQ(small, "1.3.6");
    char tiny[4];
    vrn_oid_to_dot(o, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 3u);  // cut, but terminated
    for (vrn_oid *x : {o, big, back, copy}) vrn_free_oid(x);
    vrn_free_oid(nullptr);
}

TEST(Keywords, CodesAndNames) {
    struct Case { int (*from)(const char *); const char *word; int code; };
    const Case cases[] = {
        {vrn_syntax_from_name, "Aggregate", 1},
        {vrn_syntax_from_name, "displaystring", 3},
        {vrn_syntax_from_name, "INTEGER", 5},
        {vrn_syntax_from_name, "integer", 5},
        {vrn_syntax_from_name, "TimeTicks", 11},
        {vrn_syntax_from_name, "Opaque", 0},
        {vrn_syntax_from_name, "", 0},
        {vrn_access_from_name, "not-accessible", 1},
        {vrn_access_from_name, "READ-WRITE", 3},
        {vrn_access_from_name, "write-only", 0},
        {vrn_status_from_name, "deprecated", 1},
        {vrn_status_from_name, "Mandatory", 2},
        {vrn_status_from_name, "optional", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(c.from(c.word), c.code) << c.word;

    // The index is the code. The first and last entries lie just outside the valid codes, 1 to 11
    // here and 1 to 3 for access, and must give UNKNOWN.
    const char *syntax[] = {"UNKNOWN", "AGGREGATE", "COUNTER", "DISPLAYSTRING", "GAUGE",
                            "INTEGER", "IPADDRESS", "NETWORKADDRESS", "OBJECTID",
                            "OCTETSTRING", "PHYSADDRESS", "TIMETICKS", "UNKNOWN"};
    for (int code = 0; code <= 12; ++code) EXPECT_STREQ(vrn_syntax_name(code), syntax[code]);
    const char *access[] = {"UNKNOWN", "NOT-ACCESSIBLE", "READ-ONLY", "READ-WRITE", "UNKNOWN"};
    for (int code = 0; code <= 4; ++code) EXPECT_STREQ(vrn_access_name(code), access[code]);
    EXPECT_STREQ(vrn_syntax_name(-1), "UNKNOWN");
}

TEST(Octets, KeepBytesWithATrailingNul) {
    // The zero in the middle shows that the length comes from the argument and not from a search
    // for the terminator.
    const unsigned char bytes[] = {0x41, 0x00, 0x42};
    vrn_octet *o = vrn_make_octetstring(bytes, 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->len, 3);
    EXPECT_EQ(std::memcmp(o->bytes, bytes, 3), 0);
    EXPECT_EQ(o->bytes[3], 0);
    vrn_octet *t = vrn_make_octet_from_text("varnel");
    EXPECT_EQ(t->len, 6);
    EXPECT_STREQ(reinterpret_cast<char *>(t->bytes), "varnel");
    // A null pointer is accepted with length 0 and gives an empty, still terminated string; a
    // negative length gives no object.
    vrn_octet *e = vrn_make_octetstring(nullptr, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->len, 0);
    EXPECT_EQ(e->bytes[0], 0);
    EXPECT_EQ(vrn_make_octetstring(bytes, -1), nullptr);

    vrn_value *v = vrn_make_value();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, 0);
    EXPECT_EQ(v->uval, 0u);
    EXPECT_EQ(v->sval, 0);
    EXPECT_EQ(v->octets, nullptr);
    v->type = VRN_OCTET_PRIM_TYPE;
    v->octets = t;  // freed with the value
    vrn_free_value(v);
    vrn_free_value(nullptr);
    vrn_free_octet(o);
    vrn_free_octet(e);
    vrn_free_octet(nullptr);
}
