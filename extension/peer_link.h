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

class peer_link {
public:
    using clock_type = std::chrono::steady_clock;
    // Called once per request: with its reply, or null when none came in time
    // (or the request could not be sent). Never called from within submit().
    using done_fn = std::function<void(const peer_reply *)>;
    // Sends one request's datagram; false when it could not be sent.
    using send_fn = std::function<bool(const peer_request &)>;

    explicit peer_link(send_fn send) : send_(std::move(send)) {}
    // Why a request went out before the handler asked for it.
    enum class ahead_kind {
        REPETITION,  // the next repetition of a GETBULK
        EARLY,       // a lone GET or GETNEXT, as the daemon took its request in
    };

    // Queues a request. It may wait up to `wait` to be sent and, once sent,
    // up to `wait` again for its reply.
    void submit(peer_request req, clock_type::duration wait, done_fn done, clock_type::time_point now);

    // Sends `req` before anybody asks for it, when nothing else is queued or
    // in flight: the next repetition of a GETBULK (`tag`: the daemon's
    // transaction) goes out as soon as the previous reply is in. False when
    // it was not sent.
    bool prefetch(peer_request req, uint64_t tag, clock_type::duration wait, clock_type::time_point now,
                  ahead_kind kind = ahead_kind::REPETITION);
    // Takes over the request sent ahead when it is `req` of `tag`: `done` is
    // called with its reply, at once when that has come, and `*kind` (when
    // given) tells why it was sent. False otherwise; an unclaimed reply is
    // dropped here and by any submit() or prefetch().
    bool claim(const peer_request &req, uint64_t tag, done_fn done, ahead_kind *kind = nullptr);

    // A reply from this Peer Manager. False when it was dropped: nothing was
    // in flight, or it cannot answer the request in flight.
    bool on_reply(const peer_reply &reply, clock_type::time_point now);

    // Ends the requests whose time is up. A request that timed out after it
    // was sent may still be answered late; until that reply comes (or a
    // second `wait` passes) nothing else is sent, so the late reply is never
    // taken for the next request.
    void tick(clock_type::time_point now);

    // The Peer Manager was replaced by a new process: the request in flight
    // will never be answered.
    void restart(clock_type::time_point now);

    // Ends every request unanswered (the module is going away).
    void fail_all();

    // Whether the handler may wait for the reply to a request it submits
    // now: nothing is queued, in flight or awaited late, and recent waits
    // went right (wait_backoff: after one that did not, the next 1, 2, 4 ...
    // up to 64 requests are not waited for). Counts a request skipped that
    // way.
    bool take_poll_turn();
    // Whether a request may go out before the handler asks for it, to be
    // waited for there: as take_poll_turn(), but passing up no turn, so the
    // handler's own request then counts the back-off as before.
    bool may_send_early() const { return idle() && backoff_.would_take(); }
    // How a wait ended, and whether the daemon was kept off the CPU in it.
    // It went right when the reply came and the daemon kept its CPU. An
    // unanswered wait means a Peer Manager that stopped or is slow; a wait
    // kept off the CPU, answered or not, means others want the CPU, and
    // waiting without sleeping then costs more than it saves. A wait that
    // another datagram ended, with the CPU kept, tells nothing.
    enum class wait_end { ANSWERED, TIME_UP, OTHER_FIRST };
    void note_wait(wait_end end, bool off_cpu);

    bool idle() const { return queue_.empty() && !in_flight_ && !ghost_until_ && unsent_.empty(); }
    size_t waiting() const { return queue_.size(); }

private:
    struct queued {
        peer_request req;
        clock_type::duration wait;
        done_fn done;  // empty: sent ahead and not claimed yet
        clock_type::time_point expires;
        uint64_t tag = 0;  // of a request sent ahead
        ahead_kind kind = ahead_kind::REPETITION;
    };
    // The reply of a request sent ahead, not yet claimed.
    struct prefetched_reply {
        peer_request req;
        uint64_t tag;
        ahead_kind kind;
        peer_reply reply;
    };

    void start_next(clock_type::time_point now);
    static void finish(std::vector<queued> &ended, const peer_reply *reply);

    send_fn send_;
    std::deque<queued> queue_;
    std::optional<queued> in_flight_;
    std::optional<clock_type::time_point> ghost_until_;
    std::vector<queued> unsent_;  // failed to send; ended at the next tick
    std::optional<prefetched_reply> prefetched_;
    wait_backoff backoff_;
};

}  // namespace ext
