// Trap variables made from items: the add-variable type letter and value
// text for each item type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "obj_fixture.h"
#include "peer/traps/trapvars.h"

namespace {

// Lays items of several types side by side in the data area of one object, then turns each into a
// trap variable and compares its type letter and text with a table. Both passes run over the same
// table, so index i means the same case when an item is defined and when it is converted. The text
// of a successful conversion is the test's to free, and the object is freed at the end.
struct Case {
    const char *what;
    uint8_t type;
    std::vector<uint8_t> value;  // the item's bytes; its size is their count
    char letter;
    const char *text;            // null: the type gives no variable
};

std::vector<uint8_t> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }
// Low byte first, as an x86 host stores it: 1 becomes 01 00 00 00.
std::vector<uint8_t> word(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

class TrapVarsTest : public ObjTest {};

TEST_F(TrapVarsTest, ItemTypesGiveTheirValueText) {
    const Case cases[] = {
        {"largest unsigned", UNSIGNED, word(4294967295u), 'i', "4294967295"},
        {"negative signed", SIGNED, word(uint32_t(-5)), 'i', "-5"},
        {"string with its NUL", STRING, bytes_of(std::string("abc\0zz", 6)), 's', "abc"},
        {"string filling its size", STRING, bytes_of("abcdefgh"), 's', "abcdefgh"},
        {"raw bytes", RAW, {0x00, 0xAB}, 'x', "00AB"},
        {"empty raw", RAW, {}, 'x', ""},
        {"oid under enterprises", OID, bytes_of(std::string("enterprises.5.6\0", 16)), 'o', ".1.3.6.1.4.1.5.6"},
        {"oid, word in capitals", OID, bytes_of(std::string("ENTERPRISES.7\0", 14)), 'o', ".1.3.6.1.4.1.7"},
        {"bare enterprises", OID, bytes_of(std::string("enterprises\0", 12)), 'o', ".1.3.6.1.4.1"},
        {"dotted oid as it stands", OID, bytes_of(std::string("1.3.6.1.2.1\0", 12)), 'o', "1.3.6.1.2.1"},
        {"longer word is no prefix", OID, bytes_of(std::string("enterprisesX.1\0", 15)), 'o', "enterprisesX.1"},
        {"unknown type", 7, word(1), 0, nullptr},
    };
    const int n = int(std::size(cases));
    unsigned data_size = 0;
    // The values are packed without gaps, so the data area is exactly the sum of their sizes.
    for (const auto &c : cases) data_size += unsigned(c.value.size());
    mib_obj *obj = create_obj(nullptr, next_obj_key(), reg_path("stub/vars").c_str(), 0, data_size, unsigned(n));
    ASSERT_NE(obj, nullptr);
    unsigned char *at = obj_data(obj);
    for (int i = 0; i < n; ++i) {
        // The data() of an empty vector may be null, which memcpy must not be given even for zero
        // bytes.
        if (!cases[i].value.empty()) std::memcpy(at, cases[i].value.data(), cases[i].value.size());
        define_item(i, &obj_items(obj)[i], "vrnStubItem", int(cases[i].value.size()), cases[i].type, RD, ENABLED, at,
                    nullptr);
        at += cases[i].value.size();
    }
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].what);
        trap_value v{};
        const int r = item_trap_value(&obj_items(obj)[i], &v);
        // The unknown type must be refused, and its case ends here with no text to compare or
        // free.
        if (!cases[i].text) {
            EXPECT_EQ(r, TRAP_VALUE_UNKNOWN_TYPE);
            continue;
        }
        ASSERT_EQ(r, TRAP_VALUE_OK);
        EXPECT_EQ(v.type, cases[i].letter);
        EXPECT_STREQ(v.text, cases[i].text);
        std::free(v.text);
    }
    std::free(obj);
}

}  // namespace
