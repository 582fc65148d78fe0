// ROM calls on the ROM-call node: the register block as the simulated
// driver decodes it and the simulated firmware's functions.
#include <fcntl.h>

#include <cstring>

#include "platform/romcall.h"
#include "sim_fixture.h"

namespace {

// Sends ROM calls through an open descriptor of the ROM-call node and checks both sides: what the
// simulated driver received, by last_request, and what came back in the register block or buffer.
// Failure shows at two levels that the tests keep apart. The return value tells whether the ioctl
// itself worked, while the carry flag and AH tell how the ROM function answered. The usual path is
// to build a block with regs(), add registers or a buffer, make the call and read the same block
// again.
constexpr const char *CROM = "/dev/vrnhealth/crom";

class RomTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The healthy scenario is put in place before the node is opened. Tests that call
        // healthy() or scenario() again do so with this descriptor still open.
        healthy();
        fd_ = plat_open(CROM, O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        // Closed before the base class takes its set-up down, the reverse of the order in SetUp.
        plat_close(fd_);
        SimTest::TearDown();
    }
    rom_call_regs regs(uint16_t ax) {
        rom_call_regs r;
        // The block is a local with no initial values, so without this the driver would be handed
        // stray values, flags and buffer pointers.
        rom_call_clear(&r);
        rom_set_word(&r, ROM_AX, ax);
        return r;
    }
    int fd_ = -1;
};

TEST_F(RomTest, ClearedBlockHoldsNothing) {
    rom_call_regs r;
    // Filled with a nonzero pattern first, so the zeros below can come only from rom_call_clear.
    std::memset(&r, 0xA5, sizeof r);
    rom_call_clear(&r);
    for (const auto &s : r.slot) {
        EXPECT_EQ(s.value, 0u);
        EXPECT_EQ(s.flag, 0);
        EXPECT_EQ(s.length, 0u);
        EXPECT_EQ(s.buf, nullptr);
    }
}

TEST_F(RomTest, BlockReachesTheDriverSlotBySlot) {
    std::vector<uint8_t> log(128);
    rom_call_regs r = regs(ROM_FN_ERROR_LOG);
    rom_set_byte(&r, ROM_BX, 0, 1);
    rom_set_word(&r, ROM_CX, 128);
    rom_set_buffer(&r, ROM_INDEX2, log.data(), 128);
    ASSERT_EQ(rom_call(fd_, &r), 0);
    const json req = last_request(CROM);
    EXPECT_EQ(req["request"], 0x4507);
    const json &s = req["slots"];
    // Slots 0, 1, 2 and 5 are AX, BX, CX and the second index register, as set above. Slot 4 was
    // never touched, so its flag must still be 0.
    EXPECT_EQ(s[0]["value"], 0xD8A2);
    EXPECT_EQ(s[1]["value"], 1);
    EXPECT_EQ(s[2]["value"], 128);
    EXPECT_EQ(s[5]["flag"], 1);
    EXPECT_EQ(s[5]["length"], 128);
    EXPECT_LT(s[5]["value"].get<uint64_t>(), 0x100000000ull);  // a 32-bit address
    EXPECT_EQ(s[4]["flag"], 0);
}

TEST_F(RomTest, ErrorLogSizeQueryAndRead) {
    scenario({{"firmware", {{"critical_log", {{"entry_size", 8}, {"newest", 2}, {"count", 3},
                                              {"entries", {{{"hex", "01 11"}}, {{"hex", "02"}}, {{"hex", "03 33"}}}}}}}}});
    // With no buffer and CX at 0 the call only asks for the size: 3 entries of 8 bytes give 24 in
    // CX.
    rom_call_regs q = regs(ROM_FN_ERROR_LOG);
    ASSERT_EQ(rom_call(fd_, &q), 0);
    EXPECT_FALSE(rom_carry(q));
    EXPECT_EQ(rom_ah(q), 0);
    EXPECT_EQ(rom_word(q, ROM_CX), 24);
    EXPECT_EQ(rom_byte(q, ROM_DX, 1), 8);  // DH: entry size

    // The 0xEE filling makes padding visible. The first entry has two bytes, 01 11, so log[2] must
    // be turned into 0, and the third entry starts at 2 * 8 = 16.
    std::vector<uint8_t> log(24, 0xEE);
    rom_call_regs r = regs(ROM_FN_ERROR_LOG);
    rom_set_word(&r, ROM_CX, 24);
    rom_set_buffer(&r, ROM_INDEX2, log.data(), 24);
    ASSERT_EQ(rom_call(fd_, &r), 0);
    EXPECT_EQ(rom_byte(r, ROM_DX, 0), 2);  // DL: newest
    EXPECT_EQ(log[0], 1);
    EXPECT_EQ(log[1], 0x11);
    EXPECT_EQ(log[2], 0);
    EXPECT_EQ(log[16], 3);

    rom_call_regs c = regs(ROM_FN_ERROR_LOG);
    rom_set_byte(&c, ROM_BX, 0, 1);  // no correctable log in this firmware
    // The ioctl still succeeds here: the refusal is the ROM's answer and comes back in the
    // registers.
    ASSERT_EQ(rom_call(fd_, &c), 0);
    EXPECT_TRUE(rom_carry(c));
    EXPECT_EQ(rom_ah(c), ROM_STATUS_UNSUPPORTED);
}

TEST_F(RomTest, UnknownFunctionAndInjectedFailures) {
    rom_call_regs u = regs(0xD8FF);
    ASSERT_EQ(rom_call(fd_, &u), 0);
    EXPECT_TRUE(rom_carry(u));
    EXPECT_EQ(rom_ah(u), ROM_STATUS_UNSUPPORTED);

    // The first rule fails inside the ROM's answer, with carry and AH set. The second fails the
    // ioctl itself, so the caller sees -1 and errno.
    healthy({{"faults", {{{"node", CROM}, {"on", "rom"}, {"function", "0xD8A2"}, {"carry", true}, {"ah", "0x8A"}},
                         {{"node", CROM}, {"on", "rom"}, {"function", "0xE800"}, {"errno", EIO}}}}});
    rom_call_regs c = regs(ROM_FN_ERROR_LOG);
    ASSERT_EQ(rom_call(fd_, &c), 0);
    EXPECT_TRUE(rom_carry(c));
    EXPECT_EQ(rom_ah(c), 0x8A);
    // A failed ioctl leaves the caller's block as it was.
    rom_call_regs f = regs(ROM_FN_ISA_SYSTEM_ID);
    // A marker in BX, to show below that the failed call wrote nothing back.
    rom_set_word(&f, ROM_BX, 0x1234);
    errno = 0;
    EXPECT_EQ(rom_call(fd_, &f), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(rom_word(f, ROM_BX), 0x1234);
}

TEST_F(RomTest, IdentificationCalls) {
    std::vector<uint8_t> sn(17, 0xEE);
    rom_call_regs s = regs(ROM_FN_SERIAL_NUMBER);
    rom_set_buffer(&s, ROM_INDEX2, sn.data(), 17);
    ASSERT_EQ(rom_call(fd_, &s), 0);
    EXPECT_FALSE(rom_carry(s));
    // The first byte is the length, 10, and the text follows in bytes 1 to 10.
    ASSERT_EQ(sn[0], 10);
    EXPECT_EQ(std::string(sn.begin() + 1, sn.begin() + 11), "VRN0123456");

    rom_call_regs i = regs(ROM_FN_ISA_SYSTEM_ID);
    ASSERT_EQ(rom_call(fd_, &i), 0);
    EXPECT_EQ(rom_word(i, ROM_BX), 0x0E11);
    EXPECT_EQ(rom_word(i, ROM_CX), 0x0001);

    rom_call_regs irc;
    rom_call_clear(&irc);
    // Byte 1 of AX is AH, so only the high half is set and AL stays 0.
    rom_set_byte(&irc, ROM_AX, 1, ROM_AH_IRC);
    ASSERT_EQ(rom_call_regs_only(fd_, &irc), 0);
    EXPECT_EQ(rom_ah(irc), 0);
    // Reads the slot's whole value where rom_word would give 16 bits, so the upper bits are
    // checked to be zero as well.
    EXPECT_EQ(irc.slot[ROM_BX].value, 0x2643u);
    EXPECT_EQ(rom_byte(irc, ROM_CX, 0) & 1, 1);
    EXPECT_EQ(last_request(CROM)["request"], 0x4502);

    // A null serial number in the scenario makes the firmware answer the function as unsupported.
    healthy({{"firmware", {{"serial_number", nullptr}}}});
    rom_call_regs n = regs(ROM_FN_SERIAL_NUMBER);
    rom_set_buffer(&n, ROM_INDEX2, sn.data(), 17);
    ASSERT_EQ(rom_call(fd_, &n), 0);
    EXPECT_TRUE(rom_carry(n));
    EXPECT_EQ(rom_ah(n), ROM_STATUS_UNSUPPORTED);
}

TEST_F(RomTest, EisaSlotAndFunction) {
    healthy({{"firmware", {{"eisa_slots", {{{"slot", 0}, {"al", "0x10"}, {"bx", "0x0110"}, {"cx", "0x1234"}, {"dh", 2},
                                             {"dl", 7}, {"id", {{"hex", "5A 4E 72 00"}}},
                                             {"functions", {{{"hex", "00 00 00 00 00 00 01 02"}}, "x"}}}}}}}});
    rom_call_regs s = regs(ROM_FN_EISA_SLOT);
    ASSERT_EQ(rom_call(fd_, &s), 0);
    EXPECT_EQ(rom_ah(s), 0);
    EXPECT_EQ(rom_byte(s, ROM_AX, 0), 0x10);
    EXPECT_EQ(rom_word(s, ROM_BX), 0x0110);
    EXPECT_EQ(rom_word(s, ROM_CX), 0x1234);
    // DH 2 and DL 7 combine to 0x0207.
    EXPECT_EQ(rom_word(s, ROM_DX), 0x0207);
    // The identifier's bytes are paired low byte first: 5A 4E gives 0x4E5A, and 72 00 gives
    // 0x0072.
    EXPECT_EQ(rom_word(s, ROM_INDEX2), 0x4E5A);  // SI: identifier bytes 0, 1
    EXPECT_EQ(rom_word(s, ROM_INDEX1), 0x0072);  // DI: bytes 2, 3

    rom_call_regs e = regs(ROM_FN_EISA_SLOT);
    // CL carries the slot number. The scenario describes slot 0 alone, so slot 5 is empty.
    rom_set_byte(&e, ROM_CX, 0, 5);
    ASSERT_EQ(rom_call(fd_, &e), 0);
    EXPECT_EQ(rom_ah(e), 0x83);  // empty slot
    EXPECT_TRUE(rom_carry(e));

    std::vector<uint8_t> block(320, 0xEE);
    rom_call_regs f = regs(ROM_FN_EISA_FUNCTION);
    // CH carries the function number. Function 0 has eight bytes ending in 01 02, and the rest of
    // the 320 must come back as zeros over the 0xEE filling.
    rom_set_byte(&f, ROM_CX, 1, 0);
    rom_set_buffer(&f, ROM_INDEX2, block.data(), 320);
    ASSERT_EQ(rom_call(fd_, &f), 0);
    EXPECT_EQ(block[6], 1);
    EXPECT_EQ(block[7], 2);
    EXPECT_EQ(block[319], 0);
    // A buffer whose address goes in without the flag is not copied back.
    std::vector<uint8_t> unflagged(320, 0xEE);
    rom_call_regs g = regs(ROM_FN_EISA_FUNCTION);
    // Sets the pointer directly, since rom_set_buffer would raise the flag as well.
    g.slot[ROM_INDEX2].buf = unflagged.data();
    ASSERT_EQ(rom_call(fd_, &g), 0);
    EXPECT_EQ(unflagged[6], 0xEE);
    rom_call_regs h = regs(ROM_FN_EISA_FUNCTION);
    // The slot has two functions, 0 and 1, so 2 is the first number past the end.
    rom_set_byte(&h, ROM_CX, 1, 2);
    ASSERT_EQ(rom_call(fd_, &h), 0);
    EXPECT_TRUE(rom_carry(h));
}

TEST_F(RomTest, EisaSupportWordAndNamedQuery) {
    // Starts at 7 so that the 0 below must have been written by the call.
    uint32_t w = 7;
    ASSERT_EQ(rom_eisa_supported(fd_, &w), 0);
    EXPECT_EQ(w, 0u);

    std::vector<uint8_t> buf(65536, 0);
    buf[0] = 32;
    // The name goes in at offset 4, and copying four bytes takes its terminating zero along.
    std::memcpy(&buf[4], "CPU", 4);
    uint32_t len = 65536;
    ASSERT_EQ(rom_named_query(fd_, buf.data(), &len), 0);
    // The length works both ways: the buffer's size goes in and 28 comes out. The unknown name
    // further down must leave it at 65536.
    EXPECT_EQ(len, 28u);
    const json req = last_request(CROM);
    EXPECT_EQ(req["head"], 32);
    EXPECT_EQ(req["name"], "CPU");
    EXPECT_EQ(req["length"], 65536);
    std::memcpy(&buf[4], "XYZ", 4);
    len = 65536;
    EXPECT_LT(rom_named_query(fd_, buf.data(), &len), 0);
    EXPECT_EQ(len, 65536u);
}

TEST_F(RomTest, NodeRemovedWhileOpenStopsAnswering) {
    // SetUp has already opened the node, so the failure meets a descriptor that was good until
    // now.
    healthy({{"faults", {{{"node", CROM}, {"on", "ioctl"}, {"request", 0x4507}, {"errno", ENODEV}}}}});
    rom_call_regs r = regs(ROM_FN_ERROR_LOG);
    EXPECT_EQ(rom_call(fd_, &r), -1);
    EXPECT_EQ(errno, ENODEV);
}

}  // namespace
