// SETs through the Peer Manager program: the request datagram, the two
// C_SET phases to the agent that owns the object (a test agent on the
// family queue, or the stub agent), and the one reply.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "ext_requests.h"
#include "family.h"
#include "mailpayload.h"
#include "peer_harness.h"
#include "registry_files.h"

namespace {

// One C_SET as the agent received it.
struct set_seen {
    int phase;
    int item;
    std::string name;
    std::string value;  // value_len bytes
};

// Plays the agent of mailbox `mbox`: takes its next message, which must be
// a C_SET from the Peer Manager, and answers it with `reply` (0: no answer).
std::optional<set_seen> take_set(peer_rig &rig, int32_t mbox, int reply, std::chrono::milliseconds wait = 5s) {
    auto m = rig.agents.recv(mbox, wait);
    if (!m) return std::nullopt;
    EXPECT_EQ(m->cmd, C_SET);
    EXPECT_EQ(m->from, rig.peer.pid()) << "answers go to the Peer Manager's own mailbox";
    set_request r{};
    std::memcpy(&r, m->payload.data(), std::min(sizeof r, m->payload.size()));
    EXPECT_EQ(r.owner, mbox);
    EXPECT_EQ(m->count, SET_COUNT_BASE + r.value_len);
    EXPECT_EQ(r.size, static_cast<uint32_t>(m->count));
    set_seen s{r.phase, r.item_index, std::string(r.obj_name, strnlen(r.obj_name, sizeof r.obj_name)), ""};
    if (r.value_len >= 0 && static_cast<size_t>(PAYLOAD_FIXED_SIZE + r.value_len) < m->payload.size()) {
        s.value = m->payload.substr(PAYLOAD_FIXED_SIZE, static_cast<size_t>(r.value_len));
        EXPECT_EQ(m->payload[PAYLOAD_FIXED_SIZE + r.value_len], '\0') << "a NUL behind the value";
    } else {
        ADD_FAILURE() << "value length " << r.value_len << " beyond the message";
    }
    if (reply) rig.agents.send(m->from, mbox, m->seq, reply, "", MAIL_HDR_SIZE);
    return s;
}

// Item rows of the table kind the tests use, item 0 settable.
std::vector<mib_cat_item> settable_rows() {
    return with_first_item(kind_of(KINDS.later_table), {nullptr, nullptr, SIGNED, 4, RDWR});
}

TEST(FAMILY_SUITE(PeerSets), TwoPhasesReachTheOwnerAndTheReplyTellsItsAnswer) {
    struct set_case {
        const char *what;
        mib_cat_item probe;  // type, size, access, state of the item in the file
        request req;         // kind and OID filled in below
        int phase1;          // the agent's answer to phase 1; 0: no message may come
        int phase2;          // its answer to phase 2; 0: no phase 2 may come
        std::string sent;    // the value the agent must get
        std::optional<answer> echo;  // the reply (OID filled in below); nullopt: the error reply
    };
    const std::string text20 = "abcdefghijklmnopqrst";
    const int32_t big = static_cast<int32_t>(3000000000u);
    const set_case cases[] = {
        {"SIGNED, accepted", {nullptr, nullptr, SIGNED, 4, RDWR}, {0, "", -9, "", 4}, C_ACK, C_ACK, int_bytes(-9),
         answer{EXT_VAL_INTEGER, "", -9, "", 4}},
        {"UNSIGNED, accepted", {nullptr, nullptr, UNSIGNED, 4, RDWR}, {0, "", big, "", 4}, C_ACK, C_ACK,
         int_bytes(big), answer{EXT_VAL_COUNTER, "", big, "", 4}},
        {"write-only item", {nullptr, nullptr, SIGNED, 4, WR}, {0, "", 3, "", 4}, C_ACK, C_ACK, int_bytes(3),
         answer{EXT_VAL_INTEGER, "", 3, "", 4}},
        {"STRING longer than its size: cut, ending in NUL", {nullptr, nullptr, STRING, 8, RDWR}, {0, "", 0, text20},
         C_ACK, C_ACK, std::string("abcdefg\0", 8), answer{EXT_VAL_OCTETS, "", 0, text20, 20}},
        {"STRING within its size", {nullptr, nullptr, STRING, 16, RDWR}, {0, "", 0, "abc"}, C_ACK, C_ACK, "abc",
         answer{EXT_VAL_OCTETS, "", 0, "abc", 3}},
        {"RAW", {nullptr, nullptr, RAW, 8, RDWR}, {0, "", 0, std::string("\x01\x00\x03", 3)}, C_ACK, C_ACK,
         std::string("\x01\x00\x03", 3), answer{EXT_VAL_OCTETS, "", 0, std::string("\x01\x00\x03", 3), 3}},
        {"OID: the bytes as they came", {nullptr, nullptr, OID, 16, RDWR}, {0, "", 0, oid_bytes("1.3.6")}, C_ACK,
         C_ACK, oid_bytes("1.3.6"), answer{EXT_VAL_OID, "", 0, oid_bytes("1.3.6"), 12}},
        {"refused in phase 1", {nullptr, nullptr, SIGNED, 4, RDWR}, {0, "", 1, "", 4}, C_NACK, 0, int_bytes(1),
         std::nullopt},
        {"refused in phase 2", {nullptr, nullptr, SIGNED, 4, RDWR}, {0, "", 2, "", 4}, C_ACK, C_NACK, int_bytes(2),
         std::nullopt},
        {"read-only item: no message", {nullptr, nullptr, SIGNED, 4, RD}, {0, "", 1, "", 4}, 0, 0, "", std::nullopt},
        {"disabled item: no message", {nullptr, nullptr, SIGNED, 4, RDWR, 0, 0, DISABLED}, {0, "", 1, "", 4}, 0, 0,
         "", std::nullopt},
        {"item of no known type: no message", {nullptr, nullptr, 9, 4, RDWR}, {0, "", 1, "", 4}, 0, 0, "",
         std::nullopt},
    };
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const mib_cat_kind &k = kind_of(kind);
    int index = 0;
    for (const set_case &c : cases) {
        SCOPED_TRACE(c.what);
        ++index;
        const int32_t owner = 60000 + index;
        const auto rows = with_first_item(k, c.probe);
        const std::string name = instance_name(kind, {index});
        ASSERT_TRUE(write_items_obj(name, rows, true, owner));
        request req = c.req;
        req.kind = EXT_KIND_SET;
        req.oid = item_oid(kind, 0, {index});
        send_request(rig, req);
        if (c.phase1) {
            auto p1 = take_set(rig, owner, c.phase1);
            ASSERT_TRUE(p1) << "phase 1 never came";
            EXPECT_EQ(p1->phase, SET_PHASE_TEST);
            EXPECT_EQ(p1->item, 0);
            EXPECT_EQ(p1->name, name);
            EXPECT_EQ(p1->value, c.sent);
        }
        if (c.phase2) {
            auto p2 = take_set(rig, owner, c.phase2);
            ASSERT_TRUE(p2) << "phase 2 never came";
            EXPECT_EQ(p2->phase, SET_PHASE_COMMIT);
            EXPECT_EQ(p2->name, name);
            EXPECT_EQ(p2->value, c.sent);
        }
        auto reply = read_reply(rig, 15s);
        ASSERT_TRUE(reply) << "no reply";
        answer want = ERROR_REPLY;
        if (c.echo) {
            want = *c.echo;
            want.oid = req.oid;
        }
        EXPECT_EQ(*reply, want);
        EXPECT_FALSE(rig.agents.recv(owner, 100ms)) << "a message beyond the expected phases";
    }
    if (FAMILY_IS_SERVER) EXPECT_EQ(rig.peer.out(), "") << "the server build prints no debug lines";
    else EXPECT_NE(rig.peer.out().find("do_set_validate: get_mib_obj succeed! itemnum = 0\n"), std::string::npos);
}

// The type of the value the manager sent must be one the item takes:
// INTEGER for SIGNED; INTEGER or Counter32/Gauge32 (how the item is defined
// and how a GET answers it) for UNSIGNED; OCTET STRING for STRING and RAW;
// OBJECT IDENTIFIER for OID. Any other is refused with the wrongType reply
// before the agent hears of the SET. A request that states no type has its
// value taken as the item's type says.
TEST(FAMILY_SUITE(PeerSets), ValueOfATypeTheItemDoesNotTakeIsRefusedBeforeTheAgent) {
    struct type_case {
        uint8_t item_type;
        uint32_t sent;  // the request's value type
        bool taken;
    };
    const type_case cases[] = {
        {SIGNED, EXT_VAL_INTEGER, true},   {SIGNED, EXT_VAL_COUNTER, false},  {SIGNED, EXT_VAL_OCTETS, false},
        {SIGNED, EXT_VAL_OID, false},      {SIGNED, EXT_VAL_ERROR, true},     {UNSIGNED, EXT_VAL_INTEGER, true},
        {UNSIGNED, EXT_VAL_COUNTER, true}, {UNSIGNED, EXT_VAL_OCTETS, false}, {UNSIGNED, EXT_VAL_OID, false},
        {STRING, EXT_VAL_OCTETS, true},    {STRING, EXT_VAL_INTEGER, false},  {STRING, EXT_VAL_COUNTER, false},
        {STRING, EXT_VAL_OID, false},      {RAW, EXT_VAL_OCTETS, true},       {RAW, EXT_VAL_INTEGER, false},
        {RAW, EXT_VAL_OID, false},         {OID, EXT_VAL_OID, true},          {OID, EXT_VAL_OCTETS, false},
        {OID, EXT_VAL_INTEGER, false},     {STRING, 4, false},                {SIGNED, 99, false},
    };
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const mib_cat_kind &k = kind_of(kind);
    int index = 0;
    for (const type_case &c : cases) {
        SCOPED_TRACE("item type " + std::to_string(c.item_type) + ", value type " + std::to_string(c.sent));
        ++index;
        const int32_t owner = 62000 + index;
        const bool number = c.item_type == UNSIGNED || c.item_type == SIGNED;
        const auto rows = with_first_item(k, {nullptr, nullptr, c.item_type, 16, RDWR});
        ASSERT_TRUE(write_items_obj(instance_name(kind, {index}), rows, true, owner));
        // The value as a module fills the request for a value of that type.
        request req{EXT_KIND_SET, item_oid(kind, 0, {index}), 7, "", 4, c.sent};
        if (c.sent == EXT_VAL_OCTETS) req = {EXT_KIND_SET, req.oid, 0, "text", -1, c.sent};
        if (c.sent == EXT_VAL_OID) req = {EXT_KIND_SET, req.oid, 0, oid_bytes("1.3.6.1"), -1, c.sent};
        send_request(rig, req);
        if (c.taken) {
            auto p1 = take_set(rig, owner, C_ACK);
            ASSERT_TRUE(p1) << "phase 1 never came";
            EXPECT_EQ(p1->value, number ? int_bytes(req.integer) : req.data);
            ASSERT_TRUE(take_set(rig, owner, C_ACK)) << "phase 2 never came";
        }
        auto reply = read_reply(rig, 15s);
        ASSERT_TRUE(reply) << "no reply";
        if (c.taken) {
            EXPECT_EQ(reply->type, wire_type(c.item_type)) << "echoed";
        } else {
            EXPECT_EQ(*reply, WRONG_TYPE_REPLY);
        }
        EXPECT_FALSE(rig.agents.recv(owner, c.taken ? 100ms : 0ms)) << "a message the agent should not get";
    }

    // The item's access and state are checked first: a read-only item is
    // refused as such, whatever the value's type.
    ++index;
    ASSERT_TRUE(write_items_obj(instance_name(kind, {index}), with_first_item(k, {nullptr, nullptr, SIGNED, 4, RD}),
                                true, 62999));
    auto reply = ask(rig, {EXT_KIND_SET, item_oid(kind, 0, {index}), 0, "text", -1, EXT_VAL_OCTETS});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ERROR_REPLY);
    EXPECT_FALSE(rig.agents.recv(62999, 0ms));
}

// A file whose owner word names no agent (mailbox 1 is the Peer
// Manager's own mail loop) is refused before anything is sent.
TEST(FAMILY_SUITE(PeerSets), OwnerThatIsNoAgentIsRefused) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const auto rows = settable_rows();
    int index = 0;
    for (int32_t owner : {PEER_MAIN_MBOX, 0, -1}) {
        SCOPED_TRACE(owner);
        ++index;
        ASSERT_TRUE(write_items_obj(instance_name(kind, {index}), rows, true, owner));
        auto reply = ask(rig, {EXT_KIND_SET, item_oid(kind, 0, {index}), 5, "", 4});
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, ERROR_REPLY);
    }
    EXPECT_FALSE(rig.agents.recv(PEER_MAIN_MBOX, 200ms)) << "a C_SET left for the mail loop";
    EXPECT_EQ(rig.peer.count_err("names no agent"), 3u) << rig.peer.err();
    EXPECT_EQ(rig.peer.err().find("PEER3006"), std::string::npos) << rig.peer.err();
    EXPECT_FALSE(rig.peer.wait_exit(0ms)) << "still running";
}

// No answer within the 10-second wait fails the SET, in either phase; the
// request the agent never took is removed from the queue.
TEST(FAMILY_SUITE(PeerSets), UnansweredPhaseFailsTheSetAndLeavesNothingQueued) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const auto rows = settable_rows();
    struct silent_case {
        const char *what;
        bool answer_phase1;
    };
    const silent_case cases[] = {{"no answer to phase 1", false}, {"no answer to phase 2", true}};
    int index = 0;
    for (const silent_case &c : cases) {
        SCOPED_TRACE(c.what);
        ++index;
        const int32_t owner = 61000 + index;
        ASSERT_TRUE(write_items_obj(instance_name(kind, {index}), rows, true, owner));
        send_request(rig, {EXT_KIND_SET, item_oid(kind, 0, {index}), 5, "", 4});
        if (c.answer_phase1) {
            ASSERT_TRUE(take_set(rig, owner, C_ACK));
        }
        auto reply = read_reply(rig, 15s);
        ASSERT_TRUE(reply) << "no reply";
        EXPECT_EQ(*reply, ERROR_REPLY);
        EXPECT_FALSE(rig.agents.recv(owner, 0ms)) << "the unread C_SET is still queued";
    }
    // The next request is served as usual.
    EXPECT_EQ(get(rig, made_up_oid(mib_group_table[0].group, 1)).type, EXT_VAL_INTEGER);
}

// A queue filled by a process that never reads its mailbox: the C_SET
// cannot go out, and the SET fails within the send's bound instead of
// holding the receiver (and every later request) until the queue drains.
TEST(FAMILY_SUITE(PeerSets), FullQueueFailsTheSetAndTheNextRequestIsServed) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = KINDS.later_table;
    const int32_t owner = getpid();
    ASSERT_TRUE(write_items_obj(instance_name(kind, {1}), settable_rows(), true, owner));
    ASSERT_GT(rig.agents.fill(owner), 0);
    auto reply = ask(rig, {EXT_KIND_SET, item_oid(kind, 0, {1}), 5, "", 4}, 15s);
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_EQ(*reply, ERROR_REPLY);
    EXPECT_EQ(get(rig, made_up_oid(mib_group_table[0].group, 1)).type, EXT_VAL_INTEGER);
}

// The stub agent owning objects of a catalogue kind: a SET changes its file;
// one of a read-only item is refused; once the agent has gone, a SET waits
// out its 10 seconds and fails.
TEST(FAMILY_SUITE(PeerSets), StubAgentTakesTheSetIntoItsFile) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string kind = SETTABLE.kind;
    const std::string file = registry_file(kind);
    stub_agent agent(*rig.root, "setstubd", {"-k", kind});
    for (auto end = test_clock::now() + 10s; !std::filesystem::exists(file) && test_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(file)) << agent.log();
    ASSERT_TRUE(rig.peer.wait_err("setstubd", 10s)) << "connected: " << rig.peer.err();

    auto stored = [&](const char *item) { return item_in_file(kind, kind, item); };
    const int number_at = item_position(kind, SETTABLE.number_item);
    const std::string number_oid = item_oid(kind, number_at, {});
    auto reply = ask(rig, {EXT_KIND_SET, number_oid, 45, "", 4}, 15s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, integer_answer(EXT_VAL_INTEGER, number_oid, 45));
    EXPECT_EQ(stored(SETTABLE.number_item), int_bytes(45));
    EXPECT_EQ(get(rig, number_oid), integer_answer(EXT_VAL_INTEGER, number_oid, 45));

    if (*SETTABLE.text_item) {
        const std::string text_oid = item_oid(kind, item_position(kind, SETTABLE.text_item), {});
        reply = ask(rig, {EXT_KIND_SET, text_oid, 0, "a long pager text"}, 15s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, octets_answer(EXT_VAL_OCTETS, text_oid, "a long pager text"));
        const size_t size = kind_of(kind).items[static_cast<size_t>(item_position(kind, SETTABLE.text_item))].size;
        std::string text = stored(SETTABLE.text_item);
        EXPECT_EQ(text.substr(0, text.find('\0')), std::string("a long pager text").substr(0, size - 1));
    }

    const std::string before = stored(SETTABLE.read_only_item);
    reply = ask(rig, {EXT_KIND_SET, item_oid(kind, item_position(kind, SETTABLE.read_only_item), {}), 9, "", 4}, 15s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ERROR_REPLY);
    EXPECT_EQ(stored(SETTABLE.read_only_item), before);

    // Gone without a word: its file stays, naming it.
    agent.signal(SIGKILL);
    while (agent.running()) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(file));
    send_request(rig, {EXT_KIND_SET, number_oid, 46, "", 4});
    EXPECT_FALSE(rig.ext.recv(9s)) << "answered before its 10-second wait was out";
    reply = read_reply(rig, 5s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, ERROR_REPLY);
    EXPECT_FALSE(rig.agents.recv(agent.pid(), 0ms)) << "the unread C_SET is still queued";
    EXPECT_EQ(stored(SETTABLE.number_item), int_bytes(45));
}

}  // namespace
