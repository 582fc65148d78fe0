// The board's trap packet: the bytes of the packet laid out from a trap PDU,
// the unaligned variables behind an odd-length string, and the size limit.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>
#include <vector>

#include "le_bytes.h"
#include "peer/traps/rqbtrap.h"
#include "rqb.h"
#include "snmp/library_env.h"

namespace {

// Builds trap PDUs with the net-snmp library, has rqb_trap_build() lay them out and compares the
// result at computed offsets. The packet here has a 52-byte head, then for each variable three
// words (type, number of sub-identifiers, value length), one word per sub-identifier and the bare
// value. Nothing is padded, so the offset of a variable follows from the lengths of those before
// it.
const oid SYSNAME[] = {1, 3, 6, 1, 2, 1, 1, 5};
const oid TRAP_FLAGS[] = {1, 3, 6, 1, 4, 1, 32473, 11, 2, 11, 1};

// Owns the PDU from creation to destruction. Pass it on by reference: a copy would free the same
// PDU a second time.
struct Pdu {
    static netsnmp_pdu *create() {
        snmptest::init_test_snmp("test_rqbtrap");
        return snmp_pdu_create(SNMP_MSG_TRAP);
    }
    netsnmp_pdu *pdu = create();
    ~Pdu() { snmp_free_pdu(pdu); }
    // The value is text that snmp_add_var() parses by the type letter: 'i' takes a number, 'o' a
    // dotted OID, 'x' hex digits and 's' the characters themselves.
    Pdu &add(const oid *name, size_t len, char type, const std::string &value) {
        EXPECT_EQ(snmp_add_var(pdu, name, len, type, value.c_str()), 0) << value;
        return *this;
    }
    // The two variables every trap starts with.
    Pdu &standard(const std::string &sysname, int flags) {
        return add(SYSNAME, OID_LENGTH(SYSNAME), 's', sysname)
            .add(TRAP_FLAGS, OID_LENGTH(TRAP_FLAGS), 'i', std::to_string(flags));
    }
};

// The words are read without a bounds check, so the caller must know that `at + 4 * n` lies within
// the packet.
std::vector<uint32_t> words_at(const std::vector<uint8_t> &p, size_t at, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(le32(&p[at + 4 * i]));
    return out;
}

// An empty vector stands for a refusal. The 0xEE fill makes a header field that was left unwritten
// differ from an expected zero.
std::vector<uint8_t> build(int trap_id, const Pdu &pdu) {
    std::vector<uint8_t> buf(RQB_TRAP_MAX, 0xEE);
    // Goes in as the room in the buffer and comes back as the packet's length.
    int len = RQB_TRAP_MAX;
    if (rqb_trap_build(trap_id, pdu.pdu, buf.data(), &len) != 0) return {};
    buf.resize(size_t(len));
    return buf;
}

TEST(RqbTrapBuild, TrapWithoutItemsIsTheDocumentedHundredSixtyOneBytes) {
    Pdu pdu;
    pdu.standard("hosta", 7);
    auto p = build(6017, pdu);
    // 52 + (12 + 32 + 5) + (12 + 44 + 4) = 161. The assertion is fatal because the reads below
    // index up to byte 160.
    ASSERT_EQ(p.size(), 161u);
    EXPECT_EQ(le16(&p[0]), 161);
    EXPECT_EQ(le16(&p[2]), 0);
    EXPECT_EQ(le16(&p[4]), 14);
    EXPECT_EQ(le16(&p[6]), 0);
    EXPECT_EQ(le32(&p[8]), 6u);
    EXPECT_EQ(le32(&p[12]), 6017u);
    EXPECT_EQ(le32(&p[16]), 2u);
    EXPECT_EQ(le32(&p[20]), 7u);
    EXPECT_EQ(words_at(p, 24, 7), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 32473}));
    // The system name at 52: type 4, k 8, v 5, the sub-identifiers, 5 bytes.
    EXPECT_EQ(words_at(p, 52, 3), (std::vector<uint32_t>{4, 8, 5}));
    EXPECT_EQ(words_at(p, 64, 8), (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 5}));
    EXPECT_EQ(std::string(p.begin() + 96, p.begin() + 101), "hosta");
    // The trap flags right behind it, at the odd offset 101.
    EXPECT_EQ(words_at(p, 101, 3), (std::vector<uint32_t>{2, 11, 4}));
    EXPECT_EQ(words_at(p, 113, 11), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 32473, 11, 2, 11, 1}));
    EXPECT_EQ(le32(&p[157]), 7u);
}

TEST(RqbTrapBuild, ValuesByType) {
    const oid item[] = {1, 3, 6, 1, 4, 1, 32473, 9, 1, 3};
    Pdu pdu;
    pdu.standard("h", -2)
        .add(item, OID_LENGTH(item), 'o', ".1.3.6.1.4.1.32473.9.2")     // 9 sub-identifiers
        .add(item, OID_LENGTH(item), 'x', "00AB")                       // the bytes, not the text
        .add(item, OID_LENGTH(item), 's', "");
    auto p = build(9003, pdu);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(le32(&p[16]), 5u);
    // This gives 97. The flags take 60 bytes, so the items start at 157, 245 and 299, and the
    // packet ends at 351.
    size_t at = 52 + 12 + 32 + 1;                 // behind the one-byte system name
    EXPECT_EQ(int32_t(le32(&p[at + 12 + 44])), -2);
    at += 12 + 44 + 4;
    // The value length counts bytes: 9 sub-identifiers of 4 bytes are 36.
    EXPECT_EQ(words_at(p, at, 3), (std::vector<uint32_t>{6, 10, 36}));
    EXPECT_EQ(words_at(p, at + 12 + 40, 9), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 32473, 9, 2}));
    at += 12 + 40 + 36;
    EXPECT_EQ(words_at(p, at, 3), (std::vector<uint32_t>{4, 10, 2}));
    EXPECT_EQ(p[at + 52], 0x00);
    EXPECT_EQ(p[at + 53], 0xAB);
    at += 12 + 40 + 2;
    EXPECT_EQ(words_at(p, at, 3), (std::vector<uint32_t>{4, 10, 0}));
    EXPECT_EQ(at + 12 + 40, p.size());
}

TEST(RqbTrapBuild, PacketsUpToTheGivenSizeAreBuiltLargerOnesRefused) {
    // 52 + (12 + 32 + v): v = 4008 fills 4104 bytes exactly.
    struct Case {
        size_t name_len;
        int buffer;
        bool built;
    } cases[] = {
        {4008, RQB_TRAP_MAX, true},
        {4009, RQB_TRAP_MAX, false},
        {3, 99, true},
        {4, 99, false},
    };
    for (const auto &c : cases) {
        Pdu pdu;
        pdu.add(SYSNAME, OID_LENGTH(SYSNAME), 's', std::string(c.name_len, 'n'));
        // The 64 bytes behind the stated size are a guard zone for the check at the end of the
        // loop.
        std::vector<uint8_t> buf(size_t(c.buffer) + 64, 0xEE);
        int len = c.buffer;
        const int r = rqb_trap_build(1001, pdu.pdu, buf.data(), &len);
        SCOPED_TRACE(c.name_len);
        if (c.built) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(len, int(52 + 12 + 32 + c.name_len));
        } else {
            EXPECT_NE(r, 0);
            // A refusal leaves the caller's length as it was.
            EXPECT_EQ(len, c.buffer);
        }
        // Nothing is written beyond the given size.
        for (size_t i = size_t(c.buffer); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << i;
    }
}

}  // namespace
