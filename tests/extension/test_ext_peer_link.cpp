// The module's queue of requests to one Peer Manager: one request in flight,
// replies taken for that request only, time-outs that never let a late reply
// answer the wrong request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension/peer_link.h"
#include "wait_pacer.h"

using namespace ext;
using namespace std::chrono_literals;

namespace {

const oid_vec A = {1, 3, 6, 1, 4, 1, 32473, 3, 1, 1, 0};
const oid_vec B = {1, 3, 6, 1, 4, 1, 32473, 3, 1, 2, 0};
const oid_vec C = {1, 3, 6, 1, 4, 1, 32473, 3, 1, 3, 0};

struct Rig {
    peer_link::clock_type::time_point now{};
    std::vector<oid_vec> sent;
    bool send_ok = true;
    std::vector<std::string> ended;  // "A=value" or "A:none", in the order ended
    peer_link link{[this](const peer_request &r) {
        if (send_ok) sent.push_back(r.oid);
        return send_ok;
    }};

    static std::string name(const oid_vec &o) { return o == A ? "A" : o == B ? "B" : o == C ? "C" : "?"; }

    void get(const oid_vec &oid, peer_link::clock_type::duration wait = 1s) {
        peer_request r;
        r.kind = EXT_KIND_GET;
        r.oid = oid;
        std::string n = name(oid);
        link.submit(r, wait, [this, n](const peer_reply *rep) {
            ended.push_back(rep ? n + "=" + std::to_string(rep->integer) : n + ":none");
        }, now);
    }
    bool reply(const oid_vec &oid, int32_t v) {
        peer_reply r;
        r.oid = oid;
        r.value_type = EXT_VAL_INTEGER;
        r.integer = v;
        return link.on_reply(r, now);
    }
    void advance(peer_link::clock_type::duration d) {
        now += d;
        link.tick(now);
    }
};

}  // namespace

TEST(ExtPeerLink, SendsOneAtATimeInOrder) {
    Rig r;
    r.get(A);
    r.get(B);
    r.get(C);
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A}));
    EXPECT_EQ(r.link.waiting(), 2u);
    EXPECT_TRUE(r.reply(A, 1));
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A, B}));
    EXPECT_TRUE(r.reply(B, 2));
    EXPECT_TRUE(r.reply(C, 3));
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A=1", "B=2", "C=3"}));
    EXPECT_TRUE(r.link.idle());
}

TEST(ExtPeerLink, DropsRepliesThatAnswerNothingInFlight) {
    Rig r;
    EXPECT_FALSE(r.reply(A, 1));  // nothing asked
    r.get(A);
    EXPECT_FALSE(r.reply(B, 2));  // names another object
    EXPECT_TRUE(r.ended.empty());
    EXPECT_TRUE(r.reply(A, 3));
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A=3"}));
}

TEST(ExtPeerLink, LateReplyOfATimedOutRequestIsNeverTakenForTheNext) {
    Rig r;
    r.get(A, 1s);
    r.get(B, 10s);
    r.advance(999ms);
    EXPECT_TRUE(r.ended.empty());
    r.advance(1ms);
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A:none"}));
    // B is held back until A's answer comes or A's time runs out again.
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A}));
    // The late answer is A's, whatever it names (an error reply names nothing).
    peer_reply late;
    late.value_type = EXT_VAL_ERROR;
    EXPECT_FALSE(r.link.on_reply(late, r.now));
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A, B}));
    EXPECT_TRUE(r.reply(B, 5));
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A:none", "B=5"}));
}

TEST(ExtPeerLink, SilentPeerEndsEveryRequestInTime) {
    Rig r;
    r.get(A, 1s);
    r.get(B, 1s);
    r.get(C, 3s);
    r.advance(1s);  // A sent and unanswered; B waited its whole time
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A:none", "B:none"}));
    r.advance(1s);  // A's answer given up: C goes out
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A, C}));
    r.advance(3s);
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A:none", "B:none", "C:none"}));
    r.advance(3s);
    EXPECT_TRUE(r.link.idle());
}

TEST(ExtPeerLink, NewProcessEndsTheRequestInFlightAtOnce) {
    Rig r;
    r.get(A, 10s);
    r.get(B, 10s);
    r.link.restart(r.now);
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A:none"}));
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A, B}));
    EXPECT_TRUE(r.reply(B, 4));
}

TEST(ExtPeerLink, FailedSendEndsAtTheNextTickNotWithinSubmit) {
    Rig r;
    r.send_ok = false;
    r.get(A);
    EXPECT_TRUE(r.ended.empty());
    r.send_ok = true;
    r.get(B);
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{B}));
    r.advance(1ms);
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A:none"}));
    EXPECT_TRUE(r.reply(B, 1));
}

TEST(ExtPeerLink, FailAllEndsEverything) {
    Rig r;
    r.get(A);
    r.get(B);
    r.link.fail_all();
    EXPECT_EQ(r.ended, (std::vector<std::string>{"A:none", "B:none"}));
    EXPECT_TRUE(r.link.idle());
}

// The handler may wait for a reply only while nothing else is queued or
// awaited; waits that go unanswered make it skip a doubling number of
// requests, and one answered wait ends the skipping.
TEST(ExtPeerLink, WaitsOnlyForAnIdlePeerThatAnswersInTime) {
    Rig r;
    EXPECT_TRUE(r.link.take_poll_turn());
    r.get(A);
    EXPECT_FALSE(r.link.take_poll_turn());  // A in flight
    EXPECT_TRUE(r.reply(A, 1));
    EXPECT_TRUE(r.link.take_poll_turn());

    // Misses in a row: 1, 2, 4, ... skipped turns, then at most 64.
    const unsigned skips[] = {1, 2, 4, 8, 16, 32, 64, 64};
    for (unsigned want : skips) {
        r.link.note_wait(peer_link::wait_end::TIME_UP, false);
        unsigned skipped = 0;
        while (!r.link.take_poll_turn() && skipped <= 100) ++skipped;
        EXPECT_EQ(skipped, want);
    }
    r.link.note_wait(peer_link::wait_end::ANSWERED, false);
    r.link.note_wait(peer_link::wait_end::TIME_UP, false);
    EXPECT_FALSE(r.link.take_poll_turn());
    EXPECT_TRUE(r.link.take_poll_turn());

    // A late reply still awaited after a time-out: no waiting either.
    r.get(B, 10ms);
    r.advance(10ms);
    EXPECT_FALSE(r.link.take_poll_turn());
    r.reply(B, 2);
    EXPECT_TRUE(r.link.take_poll_turn());
}

// Which waits count against waiting: an unanswered one, and any in which
// the daemon was kept off the CPU, answered or not (others want the CPU);
// one that another datagram ended tells nothing unless the CPU was lost.
TEST(ExtPeerLink, WaitsKeptOffTheCpuCountAgainstWaitingWhateverTheirEnd) {
    using wait_end_kind = peer_link::wait_end;
    const struct {
        const char *what;
        wait_end_kind end;
        bool off_cpu;
        unsigned skipped;  // turns passed up after a first such wait
        bool ends_back_off;  // after an earlier miss
    } cases[] = {
        {"answered", wait_end_kind::ANSWERED, false, 0, true},
        {"answered after time off the CPU", wait_end_kind::ANSWERED, true, 1, false},
        {"unanswered", wait_end_kind::TIME_UP, false, 1, false},
        {"unanswered after time off the CPU", wait_end_kind::TIME_UP, true, 1, false},
        {"another datagram first", wait_end_kind::OTHER_FIRST, false, 0, false},
        {"another datagram first after time off the CPU", wait_end_kind::OTHER_FIRST, true, 1, false},
    };
    for (const auto &c : cases) {
        Rig fresh;
        fresh.link.note_wait(c.end, c.off_cpu);
        unsigned skipped = 0;
        while (!fresh.link.take_poll_turn() && skipped <= 100) ++skipped;
        EXPECT_EQ(skipped, c.skipped) << c.what;

        // After one miss (one turn passed up), a second miss in a row
        // passes up two; a wait that went right in between resets that.
        Rig after_miss;
        after_miss.link.note_wait(wait_end_kind::TIME_UP, false);
        EXPECT_FALSE(after_miss.link.take_poll_turn());
        after_miss.link.note_wait(c.end, c.off_cpu);
        after_miss.link.note_wait(wait_end_kind::TIME_UP, false);
        skipped = 0;
        while (!after_miss.link.take_poll_turn() && skipped <= 100) ++skipped;
        unsigned want = c.ends_back_off ? 1 : c.skipped > 0 ? 4 : 2;
        EXPECT_EQ(skipped, want) << c.what;
    }
}

// The next repetition of a GETBULK sent ahead: taken over by the request
// it was sent for (in flight or answered), never by another request or
// another transaction, and never a reason to send two at once.
TEST(ExtPeerLink, RequestSentAheadIsClaimedOnlyByTheSameRequest) {
    auto getnext = [](const oid_vec &oid) {
        peer_request q;
        q.kind = EXT_KIND_GETNEXT;
        q.oid = oid;
        return q;
    };
    struct Case {
        const char *what;
        bool reply_first;     // the reply is in before the claim
        peer_request claimed;      // what the handler claims with
        uint64_t tag;         // and for which transaction
        bool taken;
    };
    const Case cases[] = {
        {"claimed in flight", false, getnext(A), 7, true},
        {"claimed after its reply", true, getnext(A), 7, true},
        {"another object", true, getnext(B), 7, false},
        {"another transaction", false, getnext(A), 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        ASSERT_TRUE(r.link.prefetch(getnext(A), 7, 1s, r.now));
        EXPECT_EQ(r.sent, (std::vector<oid_vec>{A}));
        EXPECT_FALSE(r.link.prefetch(getnext(B), 7, 1s, r.now));  // one at a time
        if (c.reply_first) {
            EXPECT_TRUE(r.reply(B, 5));  // the object after A
        }
        std::vector<std::string> got;
        bool taken = r.link.claim(c.claimed, c.tag, [&](const peer_reply *rep) {
            got.push_back(rep ? std::to_string(rep->integer) : "none");
        });
        EXPECT_EQ(taken, c.taken);
        if (!c.reply_first) {
            EXPECT_TRUE(r.reply(B, 5));
        }
        EXPECT_EQ(got, c.taken ? std::vector<std::string>{"5"} : std::vector<std::string>{});
        EXPECT_TRUE(r.link.idle());
    }
}

// A request sent as the daemon takes a PDU in goes out only when the
// handler would wait for it (an idle peer, no back-off), takes no turn of
// the back-off from the handler, and its claim tells it from a repetition.
TEST(ExtPeerLink, RequestSentEarlyGoesOnlyWhereTheHandlerWouldWait) {
    peer_request q;
    q.kind = EXT_KIND_GET;
    q.oid = A;
    for (auto kind : {peer_link::ahead_kind::EARLY, peer_link::ahead_kind::REPETITION}) {
        Rig r;
        EXPECT_TRUE(r.link.may_send_early());
        ASSERT_TRUE(r.link.prefetch(q, 3, 1s, r.now, kind));
        EXPECT_FALSE(r.link.may_send_early());  // A in flight
        peer_link::ahead_kind told{};
        EXPECT_TRUE(r.link.claim(q, 3, [](const peer_reply *) {}, &told));
        EXPECT_EQ(told, kind);
        EXPECT_TRUE(r.reply(A, 1));
        EXPECT_TRUE(r.link.may_send_early());
    }
    Rig r;
    r.link.note_wait(peer_link::wait_end::TIME_UP, false);
    EXPECT_FALSE(r.link.may_send_early());
    EXPECT_FALSE(r.link.may_send_early());
    EXPECT_FALSE(r.link.take_poll_turn());  // the one turn passed up is the handler's
    EXPECT_TRUE(r.link.may_send_early());
    EXPECT_TRUE(r.link.take_poll_turn());
}

TEST(ExtPeerLink, UnclaimedRequestSentAheadEndsQuietly) {
    Rig r;
    peer_request q;
    q.kind = EXT_KIND_GETNEXT;
    q.oid = A;
    // Its reply is dropped by the next request, which goes out at once.
    ASSERT_TRUE(r.link.prefetch(q, 1, 1s, r.now));
    EXPECT_TRUE(r.reply(B, 1));
    r.get(C);
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A, C}));
    EXPECT_FALSE(r.link.claim(q, 1, [](const peer_reply *) { ADD_FAILURE(); }));
    EXPECT_TRUE(r.reply(C, 3));
    EXPECT_EQ(r.ended, (std::vector<std::string>{"C=3"}));

    // A request queued behind one sent ahead waits for its reply; one that
    // is never answered times out like any other, with nobody to tell.
    ASSERT_TRUE(r.link.prefetch(q, 2, 10ms, r.now));
    r.get(B);
    EXPECT_EQ(r.sent.size(), 3u);
    r.advance(10ms);
    r.advance(10ms);
    EXPECT_EQ(r.sent, (std::vector<oid_vec>{A, C, A, B}));
    EXPECT_TRUE(r.reply(B, 2));
    EXPECT_EQ(r.ended, (std::vector<std::string>{"C=3", "B=2"}));
}

// The pace of the waits that look at a socket without sleeping (the
// module's for a reply, the Peer Manager's for a request): they end at
// their bound, giving the CPU away after every LOOKS_PER_YIELD-th look, and
// given away for longer than OFF_CPU (the process was kept off the CPU)
// they end after one more look, however far the bound is.
namespace {

struct fake_clock {
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<fake_clock>;
    static constexpr bool is_steady = true;
    static inline time_point at{};
    static time_point now() { return at; }
};

// Giving the CPU away takes 1 us, except the second time.
struct fake_yield {
    std::chrono::microseconds second;
    int *count;
    void operator()() const { fake_clock::at += ++*count == 2 ? second : 1us; }
};

}  // namespace

TEST(WaitPacer, EndsAtItsBoundOrOneLookAfterTimeOffTheCpu) {
    using pacer = wait_pacer<fake_clock, fake_yield>;
    constexpr int EVERY = pacer::LOOKS_PER_YIELD;
    const struct {
        const char *what;
        std::chrono::microseconds bound;
        std::chrono::microseconds second_yield;  // each look takes 1 us
        int looks;  // looks the wait makes in all
        bool off_cpu;
    } cases[] = {
        // After look k, k us and (k - 1) / 4 yields have passed: 41 + 10 >= 50.
        {"nothing in the way: the bound", 50us, 1us, 41, false},
        // The second yield adds 24 us: 61 + 15 + 24 >= 100.
        {"given away for OFF_CPU: not off the CPU", 100us, pacer::OFF_CPU, 61, false},
        {"given away for longer: one more look", 1000us, pacer::OFF_CPU + 1us, 2 * EVERY + 1, true},
        {"given away past the bound: still one more look", 10us, 30us, 2 * EVERY + 1, true},
    };
    for (const auto &c : cases) {
        fake_clock::at = {};
        bool off_cpu = true;
        int yields = 0;
        pacer pace(fake_clock::at + c.bound, &off_cpu, fake_yield{c.second_yield, &yields});
        EXPECT_FALSE(off_cpu) << c.what;
        int looks = 0;
        do {
            ++looks;  // a look at the socket that found nothing
            fake_clock::at += 1us;
        } while (pace.again() && looks < 10000);
        EXPECT_EQ(looks, c.looks) << c.what;
        EXPECT_EQ(off_cpu, c.off_cpu) << c.what;
        EXPECT_EQ(yields, (looks - 1) / EVERY) << c.what << ": given away after every " << EVERY << "th look";
    }
}
