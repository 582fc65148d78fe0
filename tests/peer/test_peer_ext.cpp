// The Peer Manager program on the datagram side: registration, registration
// again on demand, requests and what it refuses to take.
#include <gtest/gtest.h>

#include <optional>

#include <arpa/inet.h>
#include <signal.h>

#include <cstring>
#include <memory>

#include "ext_requests.h"
#include "family.h"
#include "peer_harness.h"
#include "peer/ext/receive.h"
#include "peer/ext/registration.h"
#include "ports.h"
#include "registry_files.h"
#include "wait_backoff.h"
#include "wait_stats.h"

namespace {

TEST(FAMILY_SUITE(PeerDatagrams), RegistersEveryGroupInOrderAtTheConfiguredBase) {
    struct conf_case {
        const char *what;
        uint16_t base;
        std::string conf;
    };
    const uint16_t free_base = pick_base_port();
    const conf_case cases[] = {
        {"plain key line", free_base, "# ports\nvlxXSocketBase " + std::to_string(free_base) + "\n"},
        {"key in capitals after blanks", 26000, "trapemail cat\n  VLXXSOCKETBASE 26000\n"},
    };
    for (const conf_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed base is shared with the other family's run of this test.
        std::optional<testports::fixed_port_hold> hold;
        if (c.base == 26000) hold.emplace(c.base);
        peer_rig rig(c.base, c.conf);
        ASSERT_TRUE(rig.ready()) << rig.peer.err();
        expect_registrations(rig.registrations, c.base, rig.peer.pid());
    }
}

TEST(FAMILY_SUITE(PeerDatagrams), RegisterAgainUnregistersThenRegistersEveryGroup) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    ext_datagram again{};
    again.code = EXT_REREGISTER;
    rig.ext.send(again, own_port(rig.base));
    size_t n = family_groups().size();
    auto got = rig.ext.recv_n(2 * n, 5s);
    ASSERT_EQ(got.size(), 2 * n);
    expect_unregistrations({got.begin(), got.begin() + static_cast<long>(n)});
    expect_registrations({got.begin() + static_cast<long>(n), got.end()}, rig.base, rig.peer.pid());
}

// Asked to register again while its first round is still going out (the
// client set up, the round not yet marked sent), every group is still
// unregistered and registered again, so none is left without its
// registration. In this process, without the program.
TEST(FAMILY_SUITE(PeerDatagrams), RegisterAgainBeforeTheFirstRoundIsMarkedSentLeavesNoGroupUnregistered) {
    std::unique_ptr<scoped_root> root = make_queue_root();
    const uint16_t base = pick_base_port();
    root->write("/opt/varnel/vlx.conf", "vlxXSocketBase " + std::to_string(base) + "\n");
    ext_peer ext(base);
    std::vector<uint32_t> groups = family_groups();
    groups.push_back(0);
    ext_client_setup(PEER_MBOX_NAME, groups.data(), nullptr);
    ext_reregister();
    const size_t n = family_groups().size();
    auto got = ext.recv_n(2 * n, 5s);
    ASSERT_EQ(got.size(), 2 * n);
    expect_unregistrations({got.begin(), got.begin() + static_cast<long>(n)});
    expect_registrations({got.begin() + static_cast<long>(n), got.end()}, base, getpid());
}

TEST(FAMILY_SUITE(PeerDatagrams), UnknownCodeGetsNothingAndTheNextRequestItsReply) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    for (uint8_t code : {uint8_t{0}, uint8_t{EXT_REPLY}, uint8_t{99}, uint8_t{255}}) {
        ext_datagram dg = make_request(EXT_KIND_GET, family_groups()[0]);
        dg.code = code;
        rig.ext.send(dg, own_port(rig.base));
    }
    rig.ext.send(make_request(EXT_KIND_GET, family_groups()[0]), own_port(rig.base));
    // The one datagram back is the request's reply: nothing came for the others.
    expect_error_reply(rig.ext.recv(5s), rig.base);
    EXPECT_FALSE(rig.ext.recv(500ms));
    EXPECT_EQ(rig.peer.err().find("ext_receive_loop"), std::string::npos) << rig.peer.err();
}

// What the receiver takes: only whole datagrams with counts that fit, and
// only from the extension's own address. Anything else gets no answer; each
// case is followed by a good request whose reply must be the only datagram.
TEST(FAMILY_SUITE(PeerDatagrams), DropsMalformedDatagramsWithoutAnswer) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    struct shape_case {
        const char *what;
        size_t len;
        uint32_t oid_len;
        uint32_t data_len;
        bool answered;
    };
    const shape_case cases[] = {
        {"whole and full", EXT_DATAGRAM_SIZE, EXT_MAX_OID, EXT_MAX_DATA, true},
        {"longer than the record", EXT_DATAGRAM_SIZE + 100, 10, 4, true},
        {"one byte short", EXT_DATAGRAM_SIZE - 1, 10, 4, false},
        {"header only", 8, 10, 4, false},
        {"oid_len above 30", EXT_DATAGRAM_SIZE, EXT_MAX_OID + 1, 4, false},
        {"huge oid_len", EXT_DATAGRAM_SIZE, 0xFFFFFFFF, 4, false},
        {"data_len above 256", EXT_DATAGRAM_SIZE, 10, EXT_MAX_DATA + 1, false},
    };
    for (const shape_case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char bytes[EXT_DATAGRAM_SIZE + 100] = {};
        ext_datagram dg = make_request(EXT_KIND_SET, family_groups()[0]);
        dg.v.oid_len = c.oid_len;
        dg.v.data_len = c.data_len;
        std::memcpy(bytes, &dg, sizeof dg);
        rig.ext.send(bytes, c.len, own_port(rig.base));
        if (!c.answered) EXPECT_FALSE(rig.ext.recv(300ms)) << "answered";
        else expect_error_reply(rig.ext.recv(5s), rig.base);
        rig.ext.send(make_request(EXT_KIND_GET, family_groups()[0]), own_port(rig.base));
        expect_error_reply(rig.ext.recv(5s), rig.base);
        EXPECT_FALSE(rig.ext.recv(100ms)) << "a second datagram";
    }
}

TEST(FAMILY_SUITE(PeerDatagrams), RequestsFromOtherSendersAreDroppedAndLoggedOnce) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    udp_stranger stranger;
    ext_datagram again{};
    again.code = EXT_REREGISTER;
    stranger.send(&again, sizeof again, own_port(rig.base));
    for (int i = 0; i < 3; ++i) {
        ext_datagram req = make_request(EXT_KIND_SET, family_groups()[0]);
        stranger.send(&req, sizeof req, own_port(rig.base));
    }
    EXPECT_FALSE(stranger.recv(500ms)) << "a stranger got an answer";
    EXPECT_FALSE(rig.ext.recv(200ms)) << "a stranger's datagram was acted on";
    rig.ext.send(make_request(EXT_KIND_GET, family_groups()[0]), own_port(rig.base));
    expect_error_reply(rig.ext.recv(5s), rig.base);
    EXPECT_EQ(rig.peer.count_err("dropped foreign datagram"), 1u) << rig.peer.err();
}

// Any local process may ask for the counts of the receiver's waits; the
// answer goes to it alone, and the query is neither logged as foreign nor
// taken for a request. Each request served is counted once, as taken
// within the wait after a reply or after blocking; each object file looked
// up, as read or taken from memory.
TEST(FAMILY_SUITE(PeerDatagrams), CountsOfItsWaitsGoToWhoeverAsks) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    for (int i = 0; i < 3; ++i) {
        rig.ext.send(make_request(EXT_KIND_GET, family_groups()[0]), own_port(rig.base));
        expect_error_reply(rig.ext.recv(5s), rig.base);
    }
    ASSERT_TRUE(write_kind_obj(KINDS.later_table, {1}));
    const std::string oid = item_oid(KINDS.later_table, 0, {1});
    for (int i = 0; i < 2; ++i) EXPECT_EQ(get(rig, oid).oid, oid);
    udp_stranger asker;
    const uint8_t query = WAIT_STATS_CODE;
    asker.send(&query, 1, own_port(rig.base));
    std::optional<ext_datagram> got = asker.recv(5s);
    ASSERT_TRUE(got) << "no answer to the query";
    peer_stats_datagram d{};
    std::memcpy(&d, &*got, sizeof d);
    EXPECT_EQ(d.code, WAIT_STATS_CODE);
    EXPECT_EQ(d.counts.requests, 5u);
    EXPECT_EQ(d.counts.taken_in_wait + d.counts.taken_woken, 5u);
    EXPECT_EQ(d.counts.images_read, 1u);
    EXPECT_EQ(d.counts.images_kept, 1u);
    EXPECT_FALSE(rig.ext.recv(200ms)) << "the query reached the extension";
    EXPECT_EQ(rig.peer.count_err("dropped foreign datagram"), 0u) << rig.peer.err();
}

// The receiver's wait after a reply: a request that came within it, kept
// off the CPU or not, is no reason to pass up the next waits, and ends a
// back-off; only a wait that ran its whole bound with nothing starts one.
// One cut short for time off the CPU leaves the back-off as it was.
TEST(FAMILY_SUITE(PeerDatagrams), OnlyAWaitThatRanItsBoundWithNothingPassesUpTheNext) {
    const struct {
        const char *what;
        bool request_came, off_cpu;
        unsigned skipped;   // turns passed up after a first such wait
        unsigned after_miss;  // after a miss, this wait and a second miss
    } cases[] = {
        {"request came", true, false, 0, 1},
        {"request came after time off the CPU", true, true, 0, 1},
        {"ran out", false, false, 1, 4},
        {"ran out after time off the CPU", false, true, 0, 2},
    };
    auto passed_up = [](wait_backoff &b) {
        unsigned n = 0;
        while (!b.take_turn() && n <= 100) ++n;
        return n;
    };
    for (const auto &c : cases) {
        wait_backoff fresh;
        note_request_wait(fresh, c.request_came, c.off_cpu);
        EXPECT_EQ(passed_up(fresh), c.skipped) << c.what;

        wait_backoff after_miss;
        note_request_wait(after_miss, false, false);
        EXPECT_EQ(passed_up(after_miss), 1u);
        note_request_wait(after_miss, c.request_came, c.off_cpu);
        note_request_wait(after_miss, false, false);
        EXPECT_EQ(passed_up(after_miss), c.after_miss) << c.what;
    }
}

// While another process holds the Peer Manager's port, registering would
// send our requests to that process: the Peer Manager logs the failed bind
// once and registers as soon as the port is free.
TEST(FAMILY_SUITE(PeerDatagrams), RegistersOnlyOnceItHoldsItsPort) {
    auto root = make_queue_root();
    uint16_t base = pick_base_port();
    root->write("/opt/varnel/vlx.conf", "vlxXSocketBase " + std::to_string(base) + "\n");
    ext_peer ext(base);
    auto squatter = std::make_unique<ext_peer>(own_port(base));
    peer_process peer(*root);
    queue_agent agents(*root);
    ASSERT_TRUE(peer.start());
    const std::string failed = "bind() failed!, errno = 98, sin_port=" + std::to_string(htons(own_port(base))) + "\n";
    EXPECT_TRUE(peer.wait_err(failed, 5s)) << peer.err();
    EXPECT_FALSE(ext.recv(2s)) << "registered a port it does not hold";
    squatter.reset();
    expect_registrations(ext.recv_n(family_groups().size(), 5s), base, peer.pid());
    EXPECT_EQ(peer.count_err("bind() failed!"), 1u) << peer.err();
    peer.signal(SIGKILL);
    peer.wait_exit(5s);
    agents.remove_queue();
}

}  // namespace
