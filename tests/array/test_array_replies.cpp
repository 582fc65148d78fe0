// The drive array benchmark's file of recorded controller replies: what a
// lookup gives in the steady and the moved set, that the moved set keeps
// only what differs and equal replies are stored once, and that a damaged
// file is refused rather than replayed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "bench/array_replies.h"
#include "scoped_root.h"

namespace {

using bytes = std::vector<uint8_t>;

const reply_key IDENT{"/dev/arx/c0d0", REPLY_COMMAND, 0x11, 0, 0};
// DRIVE3 and DRIVE4 differ in the unit alone, DRIVE3 and PAGE in the last field alone, so a lookup
// that ignores either field would return the wrong reply.
const reply_key DRIVE3{"/dev/arx/c0d0", REPLY_COMMAND, 0x15, 3, 0};
const reply_key DRIVE4{"/dev/arx/c0d0", REPLY_COMMAND, 0x15, 4, 0};
const reply_key PAGE{"/dev/arx/c0d0", REPLY_COMMAND, 0x15, 3, 0x80000200};
const reply_key FAILS{"/dev/arx/c0d0", REPLY_COMMAND, 0x20, 0, 0};
const reply_key RECOVERS{"/dev/arx/c1d0", REPLY_COMMAND, 0x20, 0, 0};
const reply_key BREAKS{"/dev/arx/c1d0", REPLY_COMMAND, 0x21, 0, 0};
// The PCI keys leave code, unit and block at their defaults; node and kind are enough to tell them
// apart.
const reply_key PCI0{"/dev/arx/c0d0", REPLY_PCI_INFO};
const reply_key PCI1{"/dev/arx/c1d0", REPLY_PCI_INFO};

// An empty reply stands for a call that failed when recorded. DRIVE3 and DRIVE4 have equal bytes
// on purpose, so that the size check below can tell whether they are stored once.
const reply_map STEADY = {
    {IDENT, {1, 2, 3}},      {DRIVE3, {7, 7, 7, 7}}, {DRIVE4, {7, 7, 7, 7}}, {PAGE, {9}},
    {FAILS, {}},             {RECOVERS, {}},         {BREAKS, {5, 5}},       {PCI0, {0, 8, 0, 0, 0, 0, 0, 0}},
    {PCI1, {0, 16, 0, 0, 0, 0, 0, 0}},
};
// The drives' counters moved; the rest as in the steady set but for one
// command that now succeeds and one that now fails.
const reply_map MOVED = [] {
    // STEADY is defined above in the same file and is therefore initialised before this copy is
    // made.
    reply_map m = STEADY;
    m[DRIVE3] = {8, 8, 8, 8};
    // Differs from DRIVE3 in the last byte, so the two drives share a stored reply in the steady
    // set but need separate ones in the moved set.
    m[DRIVE4] = {8, 8, 8, 9};
    m[RECOVERS] = {4};
    m[BREAKS] = {};
    return m;
}();

struct RecordedReplies : testing::Test {
    scoped_root root;
    // Must stay below root: members are initialised in order of declaration, and this one calls
    // root.path().
    std::string path = root.path("/replies");
    // Each test gets a freshly written file, so one that damages it does not affect the others. If
    // writing fails, the assertion keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(write_replies(path, STEADY, MOVED)); }
    bytes file() const {
        std::ifstream in(path, std::ios::binary);
        return bytes(std::istreambuf_iterator<char>(in), {});
    }
    void rewrite(const bytes &b) const {
        // Opening the stream truncates the old file, so a shorter damaged version leaves no tail
        // of the good one behind.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    }
};

// A recorded failure is still a hit: find() returns true and sets failed. IDENT must give its
// steady reply in the moved set too, while the failure of BREAKS there must hide the steady {5, 5}
// instead of falling back to it.
TEST_F(RecordedReplies, GiveEachCallItsReplyInEitherSet) {
    loaded_replies r;
    std::string error;
    ASSERT_TRUE(r.load(path, &error)) << error;
    struct expect {
        reply_key key;
        bool moved;
        std::optional<bytes> reply;   // nullopt: a recorded failure
    };
    const expect cases[] = {
        {IDENT, false, bytes{1, 2, 3}},   {IDENT, true, bytes{1, 2, 3}},   {DRIVE3, false, bytes{7, 7, 7, 7}},
        {DRIVE3, true, bytes{8, 8, 8, 8}}, {DRIVE4, true, bytes{8, 8, 8, 9}}, {PAGE, false, bytes{9}},
        {PAGE, true, bytes{9}},           {FAILS, false, std::nullopt},     {FAILS, true, std::nullopt},
        {RECOVERS, false, std::nullopt},  {RECOVERS, true, bytes{4}},       {BREAKS, false, bytes{5, 5}},
        {BREAKS, true, std::nullopt},     {PCI1, false, bytes{0, 16, 0, 0, 0, 0, 0, 0}},
        {PCI1, true, bytes{0, 16, 0, 0, 0, 0, 0, 0}},
    };
    for (const expect &c : cases) {
        SCOPED_TRACE(c.key.node + " kind " + std::to_string(c.key.kind) + " code " + std::to_string(c.key.code) +
                     " unit " + std::to_string(c.key.unit) + (c.moved ? " moved" : " steady"));
        loaded_replies::reply got{};
        ASSERT_TRUE(r.find(c.key, c.moved, &got));
        EXPECT_EQ(got.failed, !c.reply);
        if (c.reply) EXPECT_EQ(bytes(got.bytes, got.bytes + got.length), *c.reply);
        else EXPECT_EQ(got.length, 0);
    }
}

TEST_F(RecordedReplies, MissCallsTheyDoNotHold) {
    loaded_replies r;
    std::string error;
    ASSERT_TRUE(r.load(path, &error)) << error;
    // The third key differs from PAGE just in the top bit, 0x200 against 0x80000200, so a lookup
    // that dropped that bit would find a reply here.
    const reply_key absent[] = {
        {"/dev/arx/c2d0", REPLY_PCI_INFO},                 // another node
        {"/dev/arx/c0d0", REPLY_COMMAND, 0x15, 5, 0},      // another drive
        {"/dev/arx/c0d0", REPLY_COMMAND, 0x15, 3, 0x200},  // another block
        {"/dev/arx/c1d0", REPLY_COMMAND, 0x11, 0, 0},      // a command of the other node
    };
    for (const reply_key &k : absent) {
        loaded_replies::reply got{};
        EXPECT_FALSE(r.find(k, false, &got)) << k.node << " " << int(k.code);
        EXPECT_FALSE(r.find(k, true, &got)) << k.node << " " << int(k.code);
    }
}

TEST_F(RecordedReplies, KeepOnlyWhatTheMovedSetChangesAndEqualRepliesOnce) {
    loaded_replies r;
    std::string error;
    ASSERT_TRUE(r.load(path, &error)) << error;
    EXPECT_EQ(r.steady_count(), STEADY.size());
    // DRIVE3, DRIVE4, RECOVERS and BREAKS. The last needs an entry even though its moved reply is
    // empty, or the steady one would show through.
    EXPECT_EQ(r.moved_count(), 4u);
    // Distinct replies: {1,2,3} {7,7,7,7} {9} {5,5} two PCI answers, and
    // the moved {8,8,8,8} {8,8,8,9} {4}.
    const size_t blob = 3 + 4 + 1 + 2 + 8 + 8 + 4 + 4 + 1;
    const size_t index = (STEADY.size() + 4) * sizeof(reply_entry);
    // The index has 9 + 4 = 13 entries, and the two fixed-size name fields are for c0d0 and c1d0,
    // which all the keys share.
    EXPECT_EQ(file().size(), sizeof(replies_head) + 2 * REPLY_NODE_SIZE + index + blob);
}

TEST_F(RecordedReplies, RefuseADamagedFile) {
    const bytes good = file();
    // The index starts after the header and the two node names; the cases below that damage an
    // entry change the first one, found at this offset.
    const size_t entries = sizeof(replies_head) + 2 * REPLY_NODE_SIZE;
    struct damage {
        const char *what;
        void (*apply)(bytes &, size_t entries);
    };
    const damage cases[] = {
        {"another magic", [](bytes &b, size_t) { b[0] ^= 1; }},
        {"cut short", [](bytes &b, size_t) { b.pop_back(); }},
        {"a byte more", [](bytes &b, size_t) { b.push_back(0); }},
        {"an offset beyond the blob",
         [](bytes &b, size_t e) { std::memset(&b[e + offsetof(reply_entry, offset)], 0x7F, 4); }},
        {"a node beyond the names", [](bytes &b, size_t e) { b[e + offsetof(reply_entry, node)] = 2; }},
        {"the steady index out of order",
         [](bytes &b, size_t e) {
             std::swap_ranges(&b[e], &b[e + sizeof(reply_entry)], &b[e + sizeof(reply_entry)]);
         }},
    };
    for (const damage &c : cases) {
        // Each case damages its own copy of the good bytes, so a refusal can be put down to that
        // one change.
        bytes b = good;
        c.apply(b, entries);
        rewrite(b);
        loaded_replies r;
        std::string error;
        EXPECT_FALSE(r.load(path, &error)) << c.what;
        // The message has to name the file, so that whoever runs the benchmark can tell which
        // recording was refused.
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
    }
    loaded_replies r;
    std::string error;
    EXPECT_FALSE(r.load(root.path("/none"), &error));
}

TEST(RepliesFile, RefusesANodePathTooLongForItsField) {
    scoped_root root;
    // The path has exactly as many characters as the field has bytes, which leaves no room for a
    // terminating NUL. Writing must fail instead of storing a shortened name that no lookup would
    // match.
    const reply_map steady = {{{std::string(REPLY_NODE_SIZE, 'n'), REPLY_PCI_INFO}, {1}}};
    EXPECT_FALSE(write_replies(root.path("/replies"), steady, {}));
}

}  // namespace
