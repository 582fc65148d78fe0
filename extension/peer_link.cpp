/*
 * Runs one Peer Manager's requests one at a time. start_next() moves a request from queue_ to
 * in_flight_; on_reply(), tick(), restart() or fail_all() takes it out again and calls its
 * callback, if it has one. The reply to a request nobody has claimed yet is kept in prefetched_
 * for claim(). Time is passed in by the callers, so nothing expires unless tick() is called
 * regularly.
 */
#include "extension/peer_link.h"

#include "extension/reply.h"

namespace ext {

void peer_link::submit(peer_request req, clock_type::duration wait, done_fn done, clock_type::time_point now) {
    prefetched_.reset();
    // This expiry bounds the time in the queue; start_next() sets a new one at sending.
    queue_.push_back(queued{std::move(req), wait, std::move(done), now + wait});
    start_next(now);
}

bool peer_link::prefetch(peer_request req, uint64_t tag, clock_type::duration wait, clock_type::time_point now,
                         ahead_kind kind) {
    prefetched_.reset();
    if (!idle()) return false;
    queue_.push_back(queued{std::move(req), wait, nullptr, now + wait, tag, kind});
    start_next(now);
    // Empty after a failed send: the request then sits in unsent_ until the next tick().
    return in_flight_.has_value();
}

bool peer_link::claim(const peer_request &req, uint64_t tag, done_fn done, ahead_kind *kind) {
    auto same = [&](const peer_request &ahead, uint64_t ahead_tag) {
        return ahead_tag == tag && ahead.kind == req.kind && ahead.oid == req.oid;
    };
    if (prefetched_) {
        prefetched_reply p = std::move(*prefetched_);
        // Moved out before the callback runs, which may itself call prefetch() or submit() and so
        // reset prefetched_.
        prefetched_.reset();
        if (!same(p.req, p.tag)) return false;
        if (kind) *kind = p.kind;
        done(&p.reply);
        return true;
    }
    // A callback already set marks an ordinary request or one claimed before; neither can be taken
    // over.
    if (!in_flight_ || in_flight_->done || !same(in_flight_->req, in_flight_->tag)) return false;
    if (kind) *kind = in_flight_->kind;
    in_flight_->done = std::move(done);
    return true;
}

bool peer_link::on_reply(const peer_reply &reply, clock_type::time_point now) {
    if (ghost_until_) {
        // The late answer of the request that timed out.
        ghost_until_.reset();
        start_next(now);
        return false;
    }
    if (!in_flight_ || !reply_fits(in_flight_->req, reply)) return false;
    queued e = std::move(*in_flight_);
    in_flight_.reset();
    // Queued requests go first: a prefetch() made by the callback below finds the link idle only
    // if none was left.
    start_next(now);
    if (e.done) e.done(&reply);
    else prefetched_ = prefetched_reply{std::move(e.req), e.tag, e.kind, reply};
    return true;
}

void peer_link::tick(clock_type::time_point now) {
    std::vector<queued> ended = std::move(unsent_);
    unsent_.clear();
    if (in_flight_ && now >= in_flight_->expires) {
        // With a wait of 2 s, a request sent at 0 s and ended by a tick at 2 s blocks sending
        // until 4 s at most.
        ghost_until_ = now + in_flight_->wait;
        ended.push_back(std::move(*in_flight_));
        in_flight_.reset();
    }
    if (ghost_until_ && now >= *ghost_until_) ghost_until_.reset();
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (now >= it->expires) {
            ended.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    start_next(now);
    // Callbacks come last, since they may submit again and change queue_, which the loop above
    // walks.
    finish(ended, nullptr);
}

void peer_link::restart(clock_type::time_point now) {
    prefetched_.reset();
    std::vector<queued> ended;
    if (in_flight_) {
        ended.push_back(std::move(*in_flight_));
        in_flight_.reset();
    }
    ghost_until_.reset();
    // Queued requests were never sent to the old process, so they are kept and go to the new one.
    start_next(now);
    finish(ended, nullptr);
}

void peer_link::fail_all() {
    prefetched_.reset();
    std::vector<queued> ended = std::move(unsent_);
    unsent_.clear();
    if (in_flight_) ended.push_back(std::move(*in_flight_));
    in_flight_.reset();
    ghost_until_.reset();
    for (auto &e : queue_) ended.push_back(std::move(e));
    queue_.clear();
    finish(ended, nullptr);
}

// The order matters: a back-off turn is used up only when the link is idle.
bool peer_link::take_poll_turn() { return idle() && backoff_.take_turn(); }

void peer_link::note_wait(wait_end end, bool off_cpu) {
    if (off_cpu || end != wait_end::OTHER_FIRST) backoff_.note(end == wait_end::ANSWERED && !off_cpu);
}

void peer_link::start_next(clock_type::time_point now) {
    // Goes on past a failed send, so one such request does not hold up those behind it.
    while (!in_flight_ && !ghost_until_ && !queue_.empty()) {
        queued e = std::move(queue_.front());
        queue_.pop_front();
        if (send_(e.req)) {
            e.expires = now + e.wait;
            in_flight_ = std::move(e);
        } else {
            unsent_.push_back(std::move(e));
        }
    }
}

void peer_link::finish(std::vector<queued> &ended, const peer_reply *reply) {
    for (auto &e : ended)
        if (e.done) e.done(reply);
}

}  // namespace ext
