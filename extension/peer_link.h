// The requests to one Peer Manager. Its replies carry no request identifier,
// so one request at a time is sent and a reply is taken for the request in
// flight; the rest wait in order.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "extension/wire.h"
#include "wait_backoff.h"

namespace ext {

class PeerLink {
public:
    using Clock = std::chrono::steady_clock;
    // Called once per request: with its reply, or null when none came in time
    // (or the request could not be sent). Never called from within submit().
    using Done = std::function<void(const Reply *)>;
    // Sends one request's datagram; false when it could not be sent.
    using Send = std::function<bool(const Request &)>;

    explicit PeerLink(Send send) : send_(std::move(send)) {}

    // Queues a request. It may wait up to `wait` to be sent and, once sent,
    // up to `wait` again for its reply.
    void submit(Request req, Clock::duration wait, Done done, Clock::time_point now);

    // Sends `req` before anybody asks for it, when nothing else is queued or
    // in flight: the next repetition of a GETBULK (`tag`: the daemon's
    // transaction) goes out as soon as the previous reply is in. False when
    // it was not sent.
    bool prefetch(Request req, uint64_t tag, Clock::duration wait, Clock::time_point now);
    // Takes over the request sent ahead when it is `req` of `tag`: `done` is
    // called with its reply, at once when that has come. False otherwise;
    // an unclaimed reply is dropped here and by any submit() or prefetch().
    bool claim(const Request &req, uint64_t tag, Done done);

    // A reply from this Peer Manager. False when it was dropped: nothing was
    // in flight, or it cannot answer the request in flight.
    bool on_reply(const Reply &reply, Clock::time_point now);

    // Ends the requests whose time is up. A request that timed out after it
    // was sent may still be answered late; until that reply comes (or a
    // second `wait` passes) nothing else is sent, so the late reply is never
    // taken for the next request.
    void tick(Clock::time_point now);

    // The Peer Manager was replaced by a new process: the request in flight
    // will never be answered.
    void restart(Clock::time_point now);

    // Ends every request unanswered (the module is going away).
    void fail_all();

    // Whether the handler may wait for the reply to a request it submits
    // now: nothing is queued, in flight or awaited late, and recent waits
    // went right (wait_backoff: after one that did not, the next 1, 2, 4 ...
    // up to 64 requests are not waited for). Counts a request skipped that
    // way.
    bool take_poll_turn();
    // How a wait ended, and whether the daemon was kept off the CPU in it.
    // It went right when the reply came and the daemon kept its CPU. An
    // unanswered wait means a Peer Manager that stopped or is slow; a wait
    // kept off the CPU, answered or not, means others want the CPU, and
    // waiting without sleeping then costs more than it saves. A wait that
    // another datagram ended, with the CPU kept, tells nothing.
    enum class WaitEnd { ANSWERED, TIME_UP, OTHER_FIRST };
    void note_wait(WaitEnd end, bool off_cpu);

    bool idle() const { return queue_.empty() && !in_flight_ && !ghost_until_ && unsent_.empty(); }
    size_t waiting() const { return queue_.size(); }

private:
    struct Entry {
        Request req;
        Clock::duration wait;
        Done done;  // empty: sent ahead and not claimed yet
        Clock::time_point expires;
        uint64_t tag = 0;  // of a request sent ahead
    };
    // The reply of a request sent ahead, not yet claimed.
    struct Prefetched {
        Request req;
        uint64_t tag;
        Reply reply;
    };

    void start_next(Clock::time_point now);
    static void finish(std::vector<Entry> &ended, const Reply *reply);

    Send send_;
    std::deque<Entry> queue_;
    std::optional<Entry> in_flight_;
    std::optional<Clock::time_point> ghost_until_;
    std::vector<Entry> unsent_;  // failed to send; ended at the next tick
    std::optional<Prefetched> prefetched_;
    wait_backoff backoff_;
};

}  // namespace ext
